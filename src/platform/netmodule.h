#pragma once

// The game's network side (the sockets, finding a host, and Qt Network with
// the libraries under it) is a module of its own, loaded when the form first
// needs a socket: a start that shows only the start screen loads none of it.

#include <QtGlobal>

class ClientSocket;
class GameConnection;
class HostBeacon;
class HostFinder;
class PortMapper;
class QByteArray;
class QLineEdit;
class QObject;
class QString;
class QTcpSocket;
class ServerSocket;

struct NetworkModule
{
    ServerSocket *(*newServer)(quint16 port, QObject *parent);
    ClientSocket *(*newClient)(quint16 port, QObject *parent);
    // The game's connection on this port, as the window keeps it.
    GameConnection *(*newConnection)(quint16 port, QObject *parent);
    HostFinder *(*newFinder)(QLineEdit *field, QObject *parent);
    HostBeacon *(*newBeacon)(QObject *parent);
    PortMapper *(*newPortMapper)(quint16 port, QObject *parent);
    void (*sendBytes)(QTcpSocket *socket, const QByteArray &bytes);
    // This machine's address on its home network; empty when it has none.
    QString (*homeAddress)();
};

// The module's one entry point, by this name. It takes where the sockets'
// late failures are to be reported.
using NetworkModuleEntry = const NetworkModule *(*)(void (*reportLater)(const QString &message));
inline constexpr char NetworkModuleEntryName[] = "PelgarNetworkModule";

// The module, loaded on the first call: the one a program links, or the file
// beside the program or in its installed place. Throws PelgarError when there
// is none.
const NetworkModule &Network();
