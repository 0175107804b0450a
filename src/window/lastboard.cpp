// The round's last board after its result: looked at in the result panel's
// stead, and saved as a game record that other five-in-a-row programs open.

#include "window/form.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "rules/psq.h"
#include "window/resultpanel.h"

namespace {

// Why a file could not be written, in the player's words.
QString WriteFault(const QString &path, QFileDevice::FileError error)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("папки «%1» нет").arg(QDir::toNativeSeparators(folder.absoluteFilePath()));
    if (file.isDir())
        return QStringLiteral("это папка, а не файл");
    if ((file.exists() && !file.isWritable()) || (!file.exists() && !folder.isWritable()))
        return QStringLiteral("нет прав на запись");
    switch (error) {
    case QFileDevice::ResourceError:
        return QStringLiteral("на диске нет места");
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError:
        return QStringLiteral("файл не открывается для записи");
    default:
        break;
    }
    return QStringLiteral("ошибка записи");
}

} // namespace

void TForm1::BoardCaptionClick(QObject *)
{
    // The board as the round left it, five and all; the rules take no move
    // on it until the next round.
    Result->ShowBoardInstead();
    Panel1->move(30, 23);
    Panel1->show();
    ShowTurn();
}

void TForm1::BackCaptionClick(QObject *)
{
    // The next round may have come meanwhile: then there is nothing to go back to.
    if (!Result->BoardShown())
        return;
    Panel1->hide();
    Result->Show();
}

QString TForm1::SuggestedRecordPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString name = QDateTime::currentDateTime().toString(QStringLiteral("'pelgar-'yyyyMMdd-HHmm'.psq'"));
    return QDir(folder).filePath(name);
}

void TForm1::SaveCaptionClick(QObject *)
{
    // The record as it stands now: the dialog's own event loop may see the
    // game end meanwhile.
    if (Rules.Moves().empty())
        return;
    const QByteArray record = rules::PsqText(Rules.Moves()).toLatin1();
    const QString path = ChooseRecordPath(SuggestedRecordPath());
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(record) != record.size() || !file.commit()) {
        Memo1->Add(QStringLiteral("Не удалось сохранить партию в «%1»: %2.")
                       .arg(QDir::toNativeSeparators(path), WriteFault(path, file.error())));
        return;
    }
    Memo1->Add(QStringLiteral("Партия сохранена: %1").arg(QDir::toNativeSeparators(path)));
}
