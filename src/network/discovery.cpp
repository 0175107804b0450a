#include "discovery.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QStandardItemModel>
#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>

namespace {
using Clock = std::chrono::steady_clock;

const QByteArray AskWord = QByteArrayLiteral("PELGAR?1");
const QByteArray AnswerWord = QByteArrayLiteral("PELGAR!1\n");
// Parsed where used: the game starts without touching the network.
constexpr char AllNodes[] = "ff02::1";

// A datagram waiting on the socket, or nothing when it is too big to be ours
// (it is read and dropped all the same).
std::optional<QNetworkDatagram> Take(QUdpSocket *socket)
{
    const qint64 size = socket->pendingDatagramSize();
    QNetworkDatagram datagram = socket->receiveDatagram(discovery::MaxDatagram + 1);
    if (size < 0 || size > discovery::MaxDatagram || datagram.data().size() > discovery::MaxDatagram)
        return std::nullopt;
    return datagram;
}

// The sender as a player would type it: IPv4 written as IPv4.
QHostAddress Plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}

std::unique_ptr<QUdpSocket> Bound(const QHostAddress &any, quint16 port)
{
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(any, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return nullptr;
    return socket;
}
} // namespace

namespace discovery {

Defaults &Default()
{
    static Defaults defaults;
    return defaults;
}

QByteArray Question()
{
    return AskWord;
}

bool IsQuestion(const QByteArray &datagram)
{
    return datagram == AskWord;
}

QByteArray Answer(const QString &name)
{
    return AnswerWord + name.left(MaxName).toUtf8();
}

std::optional<QString> ParseAnswer(const QByteArray &datagram)
{
    if (datagram.size() > MaxDatagram || !datagram.startsWith(AnswerWord))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString raw = utf8(datagram.mid(AnswerWord.size()));
    if (utf8.hasError())
        return std::nullopt;
    // Line breaks, controls and direction marks could make the list say
    // something other than the name: they go.
    QString name;
    for (const QChar c : raw) {
        const auto category = c.category();
        if (category != QChar::Other_Control && category != QChar::Other_Format
            && category != QChar::Separator_Line && category != QChar::Separator_Paragraph)
            name.append(c);
    }
    name = name.simplified().left(MaxName);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QList<QHostAddress> LocalTargets()
{
    QList<QHostAddress> targets;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsPointToPoint))
            continue;
        bool ipv6 = false;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv6Protocol) {
                ipv6 = true;
                continue;
            }
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || entry.prefixLength() >= 31)
                continue;
            // Loopback has no broadcast flag, yet its network broadcasts to
            // copies on this machine all the same.
            QHostAddress broadcast = entry.broadcast();
            if (broadcast.isNull() && (flags & QNetworkInterface::IsLoopBack))
                broadcast = QHostAddress(ip.toIPv4Address() | ~entry.netmask().toIPv4Address());
            if (!broadcast.isNull() && !targets.contains(broadcast))
                targets.append(broadcast);
        }
        if (ipv6 && (flags & QNetworkInterface::CanMulticast)) {
            QHostAddress group(QString::fromLatin1(AllNodes));
            group.setScopeId(interface.name());
            targets.append(group);
        }
    }
    return targets;
}

} // namespace discovery

// --- HostFinder ------------------------------------------------------------------

QString HostFinder::Found::Label() const
{
    return name + QStringLiteral(" — ") + address.toString();
}

HostFinder::HostFinder(QLineEdit *field, QObject *parent) : QObject(parent), m_field(field)
{
    m_field->installEventFilter(this);
    // Made after the field was shown: it has missed that show.
    if (m_field->isVisible())
        Start();
}

HostFinder::~HostFinder()
{
    Stop();
}

QList<quint16> HostFinder::LocalPorts() const
{
    QList<quint16> ports;
    for (const auto *socket : {m_ipv4.get(), m_ipv6.get()})
        if (socket)
            ports << socket->localPort();
    return ports;
}

bool HostFinder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::Show:
            Start();
            break;
        case QEvent::Hide:
            Stop();
            break;
        case QEvent::FocusIn:
            ShowList();
            break;
        case QEvent::FocusOut:
            if (static_cast<QFocusEvent *>(event)->reason() == Qt::PopupFocusReason)
                break;
            m_chosen = false;
            if (m_completer)
                m_completer->popup()->hide();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void HostFinder::Start()
{
    if (Asking())
        return;
    m_ipv4 = Bound(QHostAddress::AnyIPv4, 0);
    m_ipv6 = Bound(QHostAddress::AnyIPv6, 0);
    for (QUdpSocket *socket : {m_ipv4.get(), m_ipv6.get()})
        if (socket)
            connect(socket, &QUdpSocket::readyRead, this, [this, socket] { Read(socket); });
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(Interval);
    connect(m_timer.get(), &QTimer::timeout, this, &HostFinder::Ask);
    m_timer->start();
    Ask();
}

void HostFinder::Stop()
{
    m_timer.reset();
    m_ipv4.reset();
    m_ipv6.reset();
    m_found.clear();
    m_heard.clear();
    m_chosen = false;
    if (m_completer) {
        if (m_field)
            m_field->setCompleter(nullptr);
        delete std::exchange(m_completer, nullptr);
        m_model = nullptr;
    }
}

void HostFinder::Ask()
{
    Expire();
    const QList<QHostAddress> targets = Targets.isEmpty() ? discovery::LocalTargets() : Targets;
    for (const QHostAddress &target : targets) {
        QUdpSocket *socket = target.protocol() == QAbstractSocket::IPv4Protocol ? m_ipv4.get() : m_ipv6.get();
        if (socket)
            socket->writeDatagram(discovery::Question(), target, Port);
    }
}

void HostFinder::Read(QUdpSocket *socket)
{
    while (socket->hasPendingDatagrams()) {
        const std::optional<QNetworkDatagram> datagram = Take(socket);
        if (!datagram)
            continue;
        if (const std::optional<QString> name = discovery::ParseAnswer(datagram->data()))
            Heard(*name, Plain(datagram->senderAddress()));
    }
}

void HostFinder::Heard(const QString &name, const QHostAddress &from)
{
    for (qsizetype i = 0; i < m_found.size(); ++i) {
        if (m_found[i].address == from && m_found[i].address.scopeId() == from.scopeId()) {
            m_heard[i] = Clock::now();
            if (m_found[i].name == name)
                return;
            m_found[i].name = name;
            Publish();
            return;
        }
    }
    // A flood of made-up answers must not grow the list without end.
    if (m_found.size() >= 32)
        return;
    m_found.append({name, from});
    m_heard.append(Clock::now());
    Publish();
}

void HostFinder::Expire()
{
    const auto oldest = Clock::now() - Lifetime;
    bool changed = false;
    for (qsizetype i = m_found.size() - 1; i >= 0; --i) {
        if (m_heard[i] < oldest) {
            m_found.removeAt(i);
            m_heard.removeAt(i);
            changed = true;
        }
    }
    if (changed)
        Publish();
}

void HostFinder::Publish()
{
    if (!m_completer) {
        m_model = new QStandardItemModel(this);
        m_completer = new QCompleter(m_model, this);
        m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        // The list shows the label; choosing puts the address in the field.
        m_completer->setCompletionRole(Qt::UserRole);
        m_field->setCompleter(m_completer);
        // The focus comes back to the field once a host is chosen: the list
        // stays closed until the player leaves the field and returns.
        connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this, [this] { m_chosen = true; });
    }
    m_model->clear();
    for (const Found &host : std::as_const(m_found)) {
        auto *item = new QStandardItem(host.Label());
        item->setData(host.address.toString(), Qt::UserRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    ShowList();
}

void HostFinder::ShowList()
{
    if (!m_completer)
        return;
    if (m_found.isEmpty() || !m_field || !m_field->hasFocus() || m_chosen) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->complete();
}

// --- HostBeacon ------------------------------------------------------------------

HostBeacon::HostBeacon(QObject *parent) : QObject(parent) {}

HostBeacon::~HostBeacon() = default;

void HostBeacon::SetActive(bool active)
{
    if (!active) {
        m_ipv4.reset();
        m_ipv6.reset();
        return;
    }
    if (Active())
        return;
    m_ipv4 = Bound(QHostAddress::AnyIPv4, Port);
    m_ipv6 = Bound(QHostAddress::AnyIPv6, Port);
    for (QUdpSocket *socket : {m_ipv4.get(), m_ipv6.get()})
        if (socket)
            connect(socket, &QUdpSocket::readyRead, this, [this, socket] { Read(socket); });
}

void HostBeacon::Read(QUdpSocket *socket)
{
    while (socket && socket->hasPendingDatagrams()) {
        const std::optional<QNetworkDatagram> datagram = Take(socket);
        if (!datagram || !discovery::IsQuestion(datagram->data()))
            continue;
        if (Waiting && !Waiting()) {
            // Deleting the socket here, inside its own signal, is not safe.
            QTimer::singleShot(0, this, [this] {
                if (Waiting && !Waiting())
                    SetActive(false);
            });
            return;
        }
        if (datagram->senderPort() <= 0 || !MayAnswer())
            continue;
        socket->writeDatagram(discovery::Answer(Name ? Name() : QString()), datagram->senderAddress(),
                              quint16(datagram->senderPort()));
    }
}

bool HostBeacon::MayAnswer()
{
    const auto now = Clock::now();
    if (now - m_windowStart >= std::chrono::seconds(1)) {
        m_windowStart = now;
        m_answersInWindow = 0;
    }
    if (m_answersInWindow >= MaxAnswersPerSecond)
        return false;
    ++m_answersInWindow;
    return true;
}
