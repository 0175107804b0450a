#pragma once

// Finding a waiting host on the local network without typing its address.
// The joining side asks by UDP broadcast and link-local multicast once a
// second while its address field is on screen; a program that hosts and still
// waits for its guest answers the asker alone with its player's name. Both
// ends hold no socket and no timer outside those times.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QCompleter;
class QLineEdit;
class QStandardItemModel;
class QTimer;
class QUdpSocket;

namespace discovery {
constexpr quint16 DefaultPort = 1305;
// Datagrams larger than this are no one's of ours.
constexpr qsizetype MaxDatagram = 512;
// Names are cut to this many characters before they go out.
constexpr qsizetype MaxName = 64;

QByteArray Question();
bool IsQuestion(const QByteArray &datagram);
QByteArray Answer(const QString &name);
// The name an answer carries, made safe to show as one line of plain text;
// nothing for anything that is not a well-formed answer.
std::optional<QString> ParseAnswer(const QByteArray &datagram);

// What finders and beacons start with: the port both ends use, and where the
// questions go (empty: LocalTargets()). Test programs keep these on loopback.
struct Defaults
{
    quint16 port = DefaultPort;
    QList<QHostAddress> targets;
};
Defaults &Default();

// Where the questions go when nothing else is set: every broadcast address
// of the machine's IPv4 networks, loopback included, and the all-nodes
// group on each interface that carries IPv6 multicast.
QList<QHostAddress> LocalTargets();
} // namespace discovery

// The asker: lives beside the address field and works while the field is shown.
class HostFinder : public QObject
{
public:
    struct Found
    {
        QString name;
        QHostAddress address;
        QString Label() const; // "Анна — 192.168.1.7"
    };

    static constexpr std::chrono::milliseconds Interval{1000};
    // An answer not heard again for this long is dropped from the list.
    static constexpr std::chrono::milliseconds Lifetime{3500};

    HostFinder(QLineEdit *field, QObject *parent);
    ~HostFinder() override;

    quint16 Port = discovery::Default().port;
    // Where to ask; empty: discovery::LocalTargets().
    QList<QHostAddress> Targets = discovery::Default().targets;

    bool Asking() const { return m_timer != nullptr; }
    const QList<Found> &Hosts() const { return m_found; }
    // The ports the answers come back to, while asking.
    QList<quint16> LocalPorts() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Start();
    void Stop();
    void Ask();
    void Read(QUdpSocket *socket);
    void Heard(const QString &name, const QHostAddress &from);
    void Expire();
    void Publish();
    void ShowList();

    QPointer<QLineEdit> m_field;
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<QUdpSocket> m_ipv4;
    std::unique_ptr<QUdpSocket> m_ipv6;
    QList<Found> m_found;
    QList<std::chrono::steady_clock::time_point> m_heard; // beside m_found: when each was last heard
    QCompleter *m_completer = nullptr;
    QStandardItemModel *m_model = nullptr;
    bool m_chosen = false; // a host was chosen since the field last had focus
};

// The answerer: a socket on the discovery port only while the host waits.
class HostBeacon : public QObject
{
public:
    // Answers at most this many questions in any one second, whatever arrives.
    static constexpr int MaxAnswersPerSecond = 4;

    explicit HostBeacon(QObject *parent);
    ~HostBeacon() override;

    quint16 Port = discovery::Default().port;
    // The name to answer with; asked at each answer.
    std::function<QString()> Name;
    // Whether the program is still waiting for its guest; asked at each
    // question, so that a state the beacon was not told of never answers.
    std::function<bool()> Waiting;

    // A port that cannot be had leaves discovery off: the game goes on.
    // Virtual, so that the program calls it without linking the module.
    virtual void SetActive(bool active);
    bool Active() const { return m_ipv4 || m_ipv6; }

private:
    void Read(QUdpSocket *socket);
    bool MayAnswer();

    std::unique_ptr<QUdpSocket> m_ipv4;
    std::unique_ptr<QUdpSocket> m_ipv6;
    std::chrono::steady_clock::time_point m_windowStart; // of the current one-second window
    int m_answersInWindow = 0;
};
