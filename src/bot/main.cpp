// pelgar-bot: a computer opponent that plays the game over its own wire, or
// speaks the brain protocol of engine managers on standard input and output.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <iostream>

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bot/session.h"
#include "bot/terminal.h"
#include "pbrain/pbrain.h"
#include "protocol/message.h"
#include "texts/qttexts.h"

namespace {

// Every line for the terminal passes here, a peer's name in it or not.
void Print(FILE *stream, const QString &line)
{
    const QByteArray bytes = bot::ForTerminal(line).toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A refused command line, said as the game says it.
int Fail(const QString &line)
{
    Print(stderr, QStringLiteral("pelgar-bot: %1").arg(line));
    Print(stderr, QStringLiteral("Справка: pelgar-bot --help"));
    return 2;
}

// The name the game started beside the bot plays under: the user's login,
// when the game would take it.
QString PlayerName()
{
    if (const passwd *entry = getpwuid(geteuid())) {
        const QString login = QString::fromLocal8Bit(entry->pw_name);
        if (NameFault(login).isEmpty())
            return login;
    }
    return QStringLiteral("Игрок");
}

// A signal that ends the program (a log-out, kill) ends its event loop, so
// that what it started ends with it; by default the program would vanish
// and leave the game it started open. The handler only writes a byte.
int g_stopPipe[2] = {-1, -1};

void StopOnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
}

void QuitOnStopSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_stopPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::exit(0); });
    struct sigaction action = {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelgar-bot"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PELGAR_VERSION));
    // Before the parser: its own words (help, refusals) come from Qt's catalogue.
    InstallQtTranslations();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Компьютерный соперник для Pelgar. Без параметров ждёт игрока на порту %1:\n"
                       "в игре нажмите «присоединиться», введите имя и нажмите ещё раз. С --with-game игра\n"
                       "запускается сама и сразу начинает партию.")
            .arg(GamePort));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption join(QStringLiteral("join"), QStringLiteral("Присоединиться к игроку по адресу."),
                                  QStringLiteral("адрес"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Имя компьютерного игрока."),
                                  QStringLiteral("имя"), QStringLiteral("Фёдор"));
    const QCommandLineOption level(QStringLiteral("level"),
                                   QStringLiteral("Уровень: 1 (новичок), 2 (средний) или 3 (сильнейший, "
                                                  "по умолчанию)."),
                                   QStringLiteral("1|2|3"), QStringLiteral("3"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Порт (%1).").arg(GamePort),
                                  QStringLiteral("порт"), QString::number(GamePort));
    const QCommandLineOption pbrain(QStringLiteral("pbrain"),
                                    QStringLiteral("Говорить по протоколу Piskvork на stdin и stdout."));
    const QCommandLineOption withGame(QStringLiteral("with-game"),
                                      QStringLiteral("Ждать игрока с этого компьютера и сразу запустить игру; "
                                                     "выйти, когда она закроется."));
    const QCommandLineOption idle(QStringLiteral("idle"),
                                  QStringLiteral("Закончить игру с игроком, который столько минут не ходит и не "
                                                 "отвечает (по умолчанию 5; 0 — ждать сколько угодно)."),
                                  QStringLiteral("минуты"), QStringLiteral("5"));
    parser.addOptions({join, name, level, port, idle, pbrain, withGame});
    if (!parser.parse(QCoreApplication::arguments()))
        return Fail(parser.errorText());
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();

    const QString levelText = parser.value(level);
    if (levelText != QLatin1String("1") && levelText != QLatin1String("2") && levelText != QLatin1String("3"))
        return Fail(QStringLiteral("Уровень должен быть 1, 2 или 3, а не «%1».").arg(levelText));
    const auto chosenLevel = engine::Level(levelText.toInt());

    if (parser.isSet(pbrain))
        return engine::RunPbrain(std::cin, std::cout, chosenLevel);

    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    // The game started beside it is told this port, and the game takes no 0.
    if (!portOk || portNumber < 1 || portNumber > 65535)
        return Fail(QStringLiteral("Порт должен быть числом от 1 до 65535, а не «%1».").arg(parser.value(port)));
    if (const QString fault = NameFault(parser.value(name)); !fault.isEmpty())
        return Fail(fault);
    bool idleOk = false;
    const uint idleMinutes = parser.value(idle).toUInt(&idleOk);
    if (!idleOk || idleMinutes > 24 * 60)
        return Fail(
            QStringLiteral("Минуты ожидания должны быть числом от 0 до 1440, а не «%1».").arg(parser.value(idle)));
    if (parser.isSet(join) && parser.isSet(withGame))
        return Fail(QStringLiteral("--with-game работает только без --join."));

    bot::SessionSettings settings;
    settings.role = parser.isSet(join) ? bot::Role::Guest : bot::Role::Host;
    settings.name = parser.value(name);
    settings.level = chosenLevel;
    settings.port = quint16(portNumber);
    settings.address = parser.value(join);
    // A minute's warning, or half the time when that is all there is.
    settings.idleWait = std::chrono::minutes(idleMinutes);
    settings.idleWarning = idleMinutes > 1 ? std::chrono::milliseconds(std::chrono::minutes(1)) : settings.idleWait / 2;
    // The seat is for the player who starts the game here; plain hosting
    // offers the bot to the network.
    settings.loopbackOnly = parser.isSet(withGame);

    bot::Session session(settings);
    QObject::connect(&session, &bot::Session::Noted, [](const QString &line) { Print(stdout, line); });
    QObject::connect(&session, &bot::Session::Finished, &app, [](bool ok) { QCoreApplication::exit(ok ? 0 : 1); });

    if (settings.role == bot::Role::Guest) {
        session.Join();
        return app.exec();
    }

    QString error;
    if (!session.Listen(&error))
        return Fail(QStringLiteral("Порт %1 занят или недоступен: %2").arg(settings.port).arg(error));
    // In one pass: a "%2" in the name stays as written.
    Print(stdout,
          QStringLiteral("%1 ждёт игрока на порту %2, уровень %3 (%4)%5")
              .arg(settings.name, QString::number(session.ListeningPort()), levelText, bot::LevelName(chosenLevel),
                   settings.loopbackOnly ? QStringLiteral(", только с этого компьютера") : QString()));

    QProcess game;
    if (parser.isSet(withGame)) {
        QuitOnStopSignals(app);
        // The game installed beside this program, not whatever PATH finds first.
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pelgar"));
        QObject::connect(&game, &QProcess::finished, &app, [] { QCoreApplication::exit(0); });
        QObject::connect(&game, &QProcess::errorOccurred, &app, [&game, program](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                Print(stderr, QStringLiteral("Не удалось запустить %1: %2").arg(program, game.errorString()));
                QCoreApplication::exit(1);
            }
        });
        game.setProcessChannelMode(QProcess::ForwardedChannels);
        // Straight into the round: the join form's path, under the user's name.
        game.start(program, {QStringLiteral("--join"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                             QString::number(session.ListeningPort()), QStringLiteral("--name"), PlayerName()});
    }
    const int code = app.exec();
    // A game still open goes with the program that started it.
    if (game.state() != QProcess::NotRunning) {
        game.disconnect();
        game.terminate();
        if (!game.waitForFinished(3000))
            game.kill();
    }
    return code;
}
