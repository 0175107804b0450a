#pragma once

// Small stand-ins for the picture, label, edit, log and panel controls the
// form is built from. Handlers are plain callables bound at run time;
// assigning one replaces the previous binding.

#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

#include "errorreport.h"
#include "runpicture.h"

using NotifyHandler = std::function<void(QObject *sender)>;
using MouseDownHandler = std::function<void(QObject *sender, Qt::MouseButton button)>;

// Click, press, enter and leave as the form's handlers expect them: a click
// is a left press and release over the same control.
template <typename Base>
class ClickableControl : public Base
{
public:
    using Base::Base;

    NotifyHandler OnClick;
    MouseDownHandler OnMouseDown;
    NotifyHandler OnMouseEnter;
    NotifyHandler OnMouseLeave;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (event->button() == Qt::LeftButton)
            m_pressed = true;
        if (OnMouseDown)
            RunHandler([&] { OnMouseDown(this, event->button()); });
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        const bool click
            = m_pressed && event->button() == Qt::LeftButton && this->rect().contains(event->position().toPoint());
        m_pressed = false;
        if (click && OnClick)
            RunHandler([&] { OnClick(this); });
    }
    void enterEvent(QEnterEvent *event) override
    {
        Base::enterEvent(event);
        if (OnMouseEnter)
            RunHandler([&] { OnMouseEnter(this); });
    }
    void leaveEvent(QEvent *event) override
    {
        Base::leaveEvent(event);
        if (OnMouseLeave)
            RunHandler([&] { OnMouseLeave(this); });
    }

private:
    bool m_pressed = false;
};

// The picture with every pixel of colour `key` made fully transparent.
QImage WithoutColour(const QImage &picture, QRgb key);

// Device pixels per layout pixel of a picture file: N for name@Nx.png, else 1.
qreal PixelRatioOfFile(const QString &path);

// A PNG file's picture, its density taken from the name; null when the file
// holds none. Read by Qt's own PNG reader alone: letting Qt guess the format
// loads every image plugin installed just to ask each one.
QImage ReadPng(const QString &path);
// The picture's size in pixels without reading the picture; invalid when none.
QSize PngSize(const QString &path);

// A picture on its parent's surface.
//  AutoSize:    the control takes the picture's size.
//  Center:      a smaller picture is drawn centred, offsets rounded down.
//  Transparent: pixels of the bottom-left pixel's colour are left out.
class PictureControl : public ClickableControl<QWidget>
{
public:
    explicit PictureControl(QWidget *parent);

    void SetPicture(const QImage &picture);
    // Reads the picture from `path` only when it is first drawn or asked for:
    // pictures that the first screen does not show cost nothing at start-up.
    // Throws when the file holds no picture.
    void SetPictureFile(const QString &path);
    // The picture as runs of one colour, which must outlive the control.
    // Where the device shows each of its pixels as one, it is drawn strip
    // by strip and no decoded copy is kept; anywhere else it is decoded.
    void SetPictureRuns(const RunPicture &runs);
    // An independent copy of another control's picture.
    void CopyPicture(const PictureControl &other);
    const QImage &Picture() const;
    // Draws into the picture itself, so that what is drawn stays with it.
    void PaintOnPicture(const std::function<void(QPainter &)> &paint);

    void SetAutoSize(bool on);
    void SetCenter(bool on);
    void SetTransparent(bool on);

    // Where the picture is drawn inside the control.
    QPoint PictureOffset() const;
    // The picture's size in layout pixels, whatever its density.
    QSize PictureSize() const { return m_size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Changed();
    // Draws the exposed part from the runs; false where the painter does not
    // map the picture's pixels one to one onto whole device pixels.
    bool PaintRuns(QPainter &painter, const QRect &exposed) const;

    mutable QImage m_picture;
    const RunPicture *m_runs = nullptr; // not decoded yet while set
    mutable QString m_file;             // not read yet while set
    QSize m_size;
    QImage m_shown; // what is drawn: the picture less its transparent colour; made when first drawn
    bool m_autoSize = false;
    bool m_center = false;
    bool m_transparent = false;
};

// A caption on its parent's surface; with AutoSize its size follows its text.
class LabelControl : public ClickableControl<QLabel>
{
public:
    explicit LabelControl(QWidget *parent);
    void SetCaption(const QString &text);
    void SetAutoSize(bool on);
    void SetFontColor(const QColor &color);
    QColor FontColor() const;

private:
    bool m_autoSize = true;
};

// A single-line input field with a thin flat border.
class EditBox : public QLineEdit
{
public:
    explicit EditBox(QWidget *parent);

    NotifyHandler OnChange;
    // Return or the keypad's Enter pressed in the field.
    NotifyHandler OnEnter;

    void SetColor(const QColor &color);
    void SetFontColor(const QColor &color);
    QColor Color() const;
    QColor FontColor() const;
    // On: entering the field by the keyboard selects its whole text. Off:
    // the caret stays where it was.
    void SetAutoSelect(bool on);
    bool AutoSelect() const { return m_autoSelect; }
    // A word drawn where the text would be, in its own colour, while the field
    // is empty. It is never the field's text: the player's first key or press
    // in the field, or any text put there, takes it away.
    void ShowMark(const QString &mark, const QColor &color);
    void ClearMark();
    bool Marked() const { return m_marked; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_autoSelect = true;
    bool m_marked = false;
};

// A multi-line text box holding its text as lines: every added entry starts
// on a line of its own; it ends in a line break unless the player had typed
// on the last line, where it then stays the last line.
class LogBox : public QPlainTextEdit
{
public:
    explicit LogBox(QWidget *parent);

    // The box keeps the newest lines up to this many, dropping the oldest:
    // far more than a round's chat, and a peer's flood of lines cannot
    // grow the window's memory without bound.
    static constexpr int MaxLines = 2000;

    // Sees every typed character before the box handles it.
    std::function<void(QObject *sender, QChar key)> OnKeyPress;

    void Add(const QString &entry);
    void Clear();
    void SetText(const QString &text);
    // The text with CR LF line breaks, as it travels and as positions in it are counted.
    QString Text() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A plain container; with AutoSize it takes the size of what it holds.
class PanelControl : public QWidget
{
public:
    explicit PanelControl(QWidget *parent);
    void FitToChildren();
};
