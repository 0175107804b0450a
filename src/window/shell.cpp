// The skinned window's own buttons and its drag by the background.

#include "form.h"

#include <QCoreApplication>

void TForm1::fonMouseDown(QObject *, Qt::MouseButton Button)
{
    if (Button != Qt::LeftButton)
        return;
    BeginWindowMove();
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
