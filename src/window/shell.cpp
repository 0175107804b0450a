// The skinned window's own buttons and its drag by the background.

#include "form.h"

#include <QApplication>
#include <QMouseEvent>

void TForm1::fonMouseDown(QObject *, Qt::MouseButton Button)
{
    if (Button != Qt::LeftButton)
        return;
    // Not yet: a window manager handed the move on a mere click may keep the
    // window on the pointer after the button is up.
    m_movePending = true;
}

void TForm1::Image5Click(QObject *)
{
    // No question and nothing to the peer: the connection goes with the process.
    QCoreApplication::exit(0);
}

void TForm1::Image8Click(QObject *)
{
    showMinimized();
}

void TForm1::BeginMoveByHand()
{
    m_movingByHand = true;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != fon)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Noted for every press: the handler decides afterwards whether a move begins.
        const auto *press = static_cast<QMouseEvent *>(event);
        m_pressAt = press->globalPosition();
        m_windowAtPress = pos();
        break;
    }
    case QEvent::MouseMove:
        if (m_movePending) {
            const QPointF by = static_cast<QMouseEvent *>(event)->globalPosition() - m_pressAt;
            if (by.manhattanLength() >= QApplication::startDragDistance()) {
                m_movePending = false;
                BeginWindowMove();
            }
        }
        if (m_movingByHand) {
            const QPointF by = static_cast<QMouseEvent *>(event)->globalPosition() - m_pressAt;
            move(m_windowAtPress + by.toPoint());
        }
        break;
    case QEvent::MouseButtonRelease:
        m_movePending = false;
        m_movingByHand = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
