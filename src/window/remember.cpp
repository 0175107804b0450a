// The name and address of the last game, kept in the player's settings so
// that the next game is two clicks away.

#include "form.h"

#include <QSettings>

#include <algorithm>

#include "protocol/message.h"

namespace {
const QString NameKey = QStringLiteral("name");
const QString AddressKey = QStringLiteral("address");

// ~/.config/pelgar/pelgar.conf, or wherever XDG_CONFIG_HOME points.
QSettings PlayerSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("pelgar"), QStringLiteral("pelgar"));
}

// The file is the player's to edit and may hold anything: only a string of
// one line is taken, and no longer than the field takes.
QString Recalled(const QSettings &settings, const QString &key, qsizetype limit)
{
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QString)
        return QString();
    QString text = value.toString().left(limit);
    // Not half of a character cut in two.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    for (const char32_t c : text.toUcs4())
        if (HiddenInText(c))
            return QString();
    return text;
}
} // namespace

void TForm1::RecallFields()
{
    m_remember = true;
    const QSettings settings = PlayerSettings();
    // A peer shows no more of a name than this.
    const QString name = Recalled(settings, NameKey, std::min<qsizetype>(Edit1->maxLength(), MaxNameShown));
    const QString address = Recalled(settings, AddressKey, Edit2->maxLength());
    if (!name.isEmpty())
        Edit1->setText(name);
    if (!address.isEmpty())
        Edit2->setText(address);
}

void TForm1::RememberFields(int withAddress)
{
    if (!m_remember)
        return;
    QSettings settings = PlayerSettings();
    settings.setValue(NameKey, Edit1->text());
    // The host form does not show the address, which may hold anything there.
    if (withAddress == CheckNameAndAddress)
        settings.setValue(AddressKey, Edit2->text());
}
