#pragma once

// The game's command line: none is needed, but a player (or the computer
// player's program) may start straight into joining a host.

#include <QString>
#include <QStringList>

#include "form.h"

// What the game is to do once its window is up.
struct StartRequest
{
    quint16 port = TForm1::GamePort;
    // Empty: the start screen, as without options.
    QString joinAddress;
    QString name;
    // Whether hosting asks the home router to forward the port.
    bool askRouter = true;
};

// The command line read: either a request to start, or text to print and the
// exit code to end with, without a window.
struct CommandLineAnswer
{
    bool start = true;
    StartRequest request;
    QString out;
    QString err;
    int exitCode = 0;
};

// The first argument is the program. Needs the application object, with Qt's
// Russian texts installed: the parser's own words come from there.
CommandLineAnswer ReadCommandLine(const QStringList &arguments);

// Takes the join form's own path, as a player does who presses the join
// button, types both fields and presses it again. Before the window is shown:
// the address field is never on screen, so no host is asked for on the network.
void JoinAtStart(TForm1 &form, const StartRequest &request);
