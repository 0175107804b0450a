// Hosting and joining.

#include "window/form.h"

void TForm1::JoinGameClick(QObject *)
{
    if (CheckFields(1) != 0)
        return;
    ShowGameScreen();
}

void TForm1::HostGameClick(QObject *)
{
    if (CheckFields(0) != 0)
        return;
    ShowGameScreen();
}
