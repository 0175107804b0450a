#include "controls.h"

#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {
QString ToLf(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}
} // namespace

QImage WithoutColour(const QImage &picture, QRgb key)
{
    QImage cut = picture.convertToFormat(QImage::Format_ARGB32);
    key |= 0xff000000u;
    for (int y = 0; y < cut.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(cut.scanLine(y));
        for (int x = 0; x < cut.width(); ++x)
            if ((line[x] | 0xff000000u) == key)
                line[x] = 0;
    }
    return std::move(cut).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

qreal PixelRatioOfFile(const QString &path)
{
    const qsizetype at = path.lastIndexOf(QLatin1Char('@'));
    const qsizetype x = path.lastIndexOf(QLatin1String("x."));
    if (at < 0 || x != at + 2 || !path.at(at + 1).isDigit())
        return 1.0;
    return path.at(at + 1).digitValue();
}

namespace {
void ReadAsPng(QImageReader &reader)
{
    reader.setFormat("png");
    reader.setAutoDetectImageFormat(false);
}
} // namespace

QImage ReadPng(const QString &path)
{
    QImageReader reader(path);
    ReadAsPng(reader);
    QImage picture = reader.read();
    if (!picture.isNull())
        picture.setDevicePixelRatio(PixelRatioOfFile(path));
    return picture;
}

QSize PngSize(const QString &path)
{
    // The header alone: asking QImageReader would scan Qt's image plugins.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    const QByteArray head = file.read(24);
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    if (head.size() < 24 || !head.startsWith(QByteArray::fromRawData(signature, sizeof signature - 1)))
        return QSize();
    const auto *field = reinterpret_cast<const uchar *>(head.constData()) + 16;
    const quint32 width = qFromBigEndian<quint32>(field);
    const quint32 height = qFromBigEndian<quint32>(field + 4);
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return QSize();
    return QSize(int(width), int(height));
}

// --- PictureControl ---------------------------------------------------------

PictureControl::PictureControl(QWidget *parent) : ClickableControl<QWidget>(parent) { }

void PictureControl::SetPicture(const QImage &picture)
{
    m_picture = picture;
    m_file.clear();
    m_runs = nullptr;
    m_size = picture.deviceIndependentSize().toSize();
    Changed();
}

void PictureControl::SetPictureFile(const QString &path)
{
    const QSize size = PngSize(path);
    if (!size.isValid())
        throw PelgarError(QStringLiteral("Картинка %1 не найдена").arg(path));
    m_picture = QImage();
    m_file = path;
    m_runs = nullptr;
    m_size = size / PixelRatioOfFile(path);
    Changed();
}

void PictureControl::SetPictureRuns(const RunPicture &runs)
{
    m_picture = QImage();
    m_file.clear();
    m_runs = &runs;
    m_size = QSize(runs.width, runs.height) / runs.ratio;
    Changed();
}

void PictureControl::CopyPicture(const PictureControl &other)
{
    if (!other.m_file.isEmpty() || (other.m_runs && other.m_picture.isNull())) {
        m_picture = QImage();
        m_file = other.m_file;
        m_runs = other.m_runs;
        m_size = other.m_size;
        Changed();
        return;
    }
    SetPicture(other.m_picture.copy());
}

const QImage &PictureControl::Picture() const
{
    if (!m_file.isEmpty()) {
        m_picture = ReadPng(m_file);
        m_file.clear();
    }
    if (m_runs && m_picture.isNull())
        m_picture = ToImage(*m_runs);
    return m_picture;
}

void PictureControl::PaintOnPicture(const std::function<void(QPainter &)> &paint)
{
    Picture();
    m_runs = nullptr; // the runs no longer say what the picture holds
    {
        QPainter painter(&m_picture);
        paint(painter);
    }
    Changed();
}

void PictureControl::SetAutoSize(bool on)
{
    m_autoSize = on;
    Changed();
}

void PictureControl::SetCenter(bool on)
{
    m_center = on;
    update();
}

void PictureControl::SetTransparent(bool on)
{
    m_transparent = on;
    Changed();
}

QPoint PictureControl::PictureOffset() const
{
    if (!m_center)
        return {0, 0};
    // Integer division, as the offsets must round down.
    return {(width() - m_size.width()) / 2, (height() - m_size.height()) / 2};
}

void PictureControl::Changed()
{
    m_shown = QImage();
    if (m_autoSize && m_size.isValid())
        resize(m_size);
    update();
}

bool PictureControl::PaintRuns(QPainter &painter, const QRect &exposed) const
{
    const RunPicture &runs = *m_runs;
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() != runs.ratio || toDevice.m22() != runs.ratio
        || toDevice.dx() != std::floor(toDevice.dx()) || toDevice.dy() != std::floor(toDevice.dy()))
        return false;
    const QPoint at = PictureOffset();
    const QRect wanted = exposed.translated(-at);
    const QRect area = QRect(wanted.topLeft() * runs.ratio, wanted.size() * runs.ratio)
                           .intersected(QRect(0, 0, runs.width, runs.height));
    if (area.isEmpty())
        return true;
    // A band of rows at a time: a fraction of the picture's decoded size.
    constexpr int BandRows = 32;
    QImage band(area.width(), std::min(BandRows, area.height()), RunFormat(runs));
    band.setDevicePixelRatio(runs.ratio);
    for (int top = area.top(); top <= area.bottom(); top += band.height()) {
        const int rows = std::min(band.height(), area.bottom() + 1 - top);
        for (int row = 0; row < rows; ++row)
            FillRow(runs, top + row, area.left(), area.right() + 1, reinterpret_cast<QRgb *>(band.scanLine(row)));
        painter.drawImage(QPointF(at) + QPointF(area.left(), top) / runs.ratio, band, QRectF(0, 0, area.width(), rows));
    }
    return true;
}

void PictureControl::paintEvent(QPaintEvent *event)
{
    if (m_runs && m_picture.isNull() && !m_transparent) {
        QPainter painter(this);
        if (PaintRuns(painter, event->rect()))
            return;
    }
    if (m_shown.isNull()) {
        const QImage &picture = Picture();
        if (picture.isNull())
            return;
        if (m_transparent) {
            m_shown = WithoutColour(picture, picture.pixel(0, picture.height() - 1));
        } else {
            m_shown = picture; // shared, not copied
        }
    }
    QPainter painter(this);
    // Drawn 1:1 where the densities match; scaled smoothly where they do not.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_shown.devicePixelRatio() != devicePixelRatioF());
    painter.drawImage(PictureOffset(), m_shown);
}

// --- LabelControl -----------------------------------------------------------

LabelControl::LabelControl(QWidget *parent) : ClickableControl<QLabel>(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
}

void LabelControl::SetCaption(const QString &text)
{
    setText(text);
    if (m_autoSize)
        adjustSize();
}

void LabelControl::SetAutoSize(bool on)
{
    m_autoSize = on;
    if (on)
        adjustSize();
}

void LabelControl::SetFontColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

QColor LabelControl::FontColor() const
{
    return palette().color(QPalette::WindowText);
}

// --- EditBox ----------------------------------------------------------------

EditBox::EditBox(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    setTextMargins(2, 0, 1, 0);
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            ClearMark();
        if (OnChange)
            RunHandler([this] { OnChange(this); });
    });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (OnEnter)
            RunHandler([this] { OnEnter(this); });
    });
}

void EditBox::ShowMark(const QString &mark, const QColor &color)
{
    // Qt's placeholder is drawn where and as the text would be; it shows
    // only while the field is empty.
    clear();
    QPalette p = palette();
    p.setColor(QPalette::PlaceholderText, color);
    setPalette(p);
    setPlaceholderText(mark);
    m_marked = true;
}

void EditBox::ClearMark()
{
    if (!m_marked)
        return;
    m_marked = false;
    setPlaceholderText(QString());
}

void EditBox::SetColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

void EditBox::SetFontColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

QColor EditBox::Color() const
{
    return palette().color(QPalette::Base);
}

QColor EditBox::FontColor() const
{
    return palette().color(QPalette::Text);
}

void EditBox::SetAutoSelect(bool on)
{
    m_autoSelect = on;
}

void EditBox::focusInEvent(QFocusEvent *event)
{
    // QLineEdit selects everything whenever focus comes by Tab or shortcut.
    const int caret = cursorPosition();
    QLineEdit::focusInEvent(event);
    if (!m_autoSelect && hasSelectedText()) {
        deselect();
        setCursorPosition(caret);
    }
}

void EditBox::keyPressEvent(QKeyEvent *event)
{
    // Moving on with Tab is not yet answering the mark.
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab)
        ClearMark();
    QLineEdit::keyPressEvent(event);
}

void EditBox::mousePressEvent(QMouseEvent *event)
{
    ClearMark();
    QLineEdit::mousePressEvent(event);
}

void EditBox::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- LogBox -----------------------------------------------------------------

LogBox::LogBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(1);
    // Tab goes on to the next control rather than into the text.
    setTabChangesFocus(true);
    setMaximumBlockCount(MaxLines);
}

void LogBox::Add(const QString &entry)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // As the old box added a line: after an empty text or a line break, the
    // entry and a break; after what the player has typed on the last line, a
    // break and the entry, which so becomes the last line that Enter sends.
    if (document()->lastBlock().text().isEmpty())
        cursor.insertText(ToLf(entry) + QLatin1Char('\n'));
    else
        cursor.insertText(QLatin1Char('\n') + ToLf(entry));
    moveCursor(QTextCursor::End);
}

void LogBox::Clear()
{
    clear();
}

void LogBox::SetText(const QString &text)
{
    setPlainText(ToLf(text));
}

QString LogBox::Text() const
{
    // The raw text, not toPlainText(): that turns a no-break space into a plain one.
    QString text = document()->toRawText();
    for (QChar &c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

void LogBox::keyPressEvent(QKeyEvent *event)
{
    // Tab reaches here only when no other control can take the focus; it is
    // still not typing.
    if (tabChangesFocus() && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        event->ignore();
        return;
    }
    const QString typed = event->text();
    if (OnKeyPress && typed.size() == 1)
        RunHandler([&] { OnKeyPress(this, typed.at(0)); });
    QPlainTextEdit::keyPressEvent(event);
}

// --- PanelControl -----------------------------------------------------------

PanelControl::PanelControl(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

void PanelControl::FitToChildren()
{
    const QRect held = childrenRect();
    if (held.isValid())
        resize(held.right() + 1, held.bottom() + 1);
}
