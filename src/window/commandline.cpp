#include "commandline.h"

#include <QCommandLineParser>

#include "form.h"
#include "protocol/message.h"
#include "version.h"

namespace {

// The longest host name there is, with room for brackets and a zone.
constexpr qsizetype MaxAddress = 255;

QString AddressFault(const QString &text)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return QStringLiteral("Адрес не может быть пустым.");
    if (address.size() > MaxAddress)
        return QStringLiteral("Адрес не может быть длиннее %1 знаков.").arg(MaxAddress);
    for (const QChar ch : address)
        if (ch.isSpace() || ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format)
            return QStringLiteral("В адресе не может быть пробелов и управляющих знаков.");
    return {};
}

CommandLineAnswer Refusal(const QString &line)
{
    CommandLineAnswer answer;
    answer.start = false;
    answer.exitCode = 2;
    answer.err = QStringLiteral("pelgar: %1\nСправка: pelgar --help\n").arg(line);
    return answer;
}

} // namespace

CommandLineAnswer ReadCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Pelgar: «пять в ряд» вдвоём по сети. Без параметров открывает окно с выбором режима."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption join(QStringLiteral("join"),
                                  QStringLiteral("Сразу присоединиться к игроку по адресу, как форма "
                                                 "«присоединиться» (IPv4, IPv6 или имя компьютера)."),
                                  QStringLiteral("адрес"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Имя игрока; нужно вместе с --join."),
                                  QStringLiteral("имя"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Порт TCP, %1 без этого параметра.").arg(GamePort),
                                  QStringLiteral("порт"));
    const QCommandLineOption noRouter(QStringLiteral("no-router"),
                                      QStringLiteral("Не просить роутер открыть порт для игроков из интернета."));
    parser.addOptions({join, name, port, noRouter});
    // Qt's own window options, which the application takes for itself
    // (-platform offscreen, -style Fusion, ...): allowed, and not ours to list.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char *qtOption :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
          "display", "geometry", "style", "stylesheet", "session"}) {
        QCommandLineOption option(QString::fromLatin1(qtOption), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *qtSwitch : {"reverse", "widgetcount"}) {
        QCommandLineOption option(QString::fromLatin1(qtSwitch));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    if (!parser.parse(arguments))
        return Refusal(parser.errorText());
    if (parser.isSet(help)) {
        CommandLineAnswer answer;
        answer.start = false;
        answer.out = parser.helpText();
        return answer;
    }
    if (parser.isSet(version)) {
        CommandLineAnswer answer;
        answer.start = false;
        answer.out = QString::fromUtf8(VersionText());
        return answer;
    }
    if (!parser.positionalArguments().isEmpty())
        return Refusal(QStringLiteral("Лишний аргумент «%1».").arg(parser.positionalArguments().constFirst()));

    CommandLineAnswer answer;
    if (parser.isSet(port)) {
        bool ok = false;
        const uint number = parser.value(port).toUInt(&ok);
        if (!ok || number < 1 || number > 65535)
            return Refusal(QStringLiteral("Порт должен быть числом от 1 до 65535, а не «%1».").arg(parser.value(port)));
        answer.request.port = quint16(number);
    }
    answer.request.askRouter = !parser.isSet(noRouter);
    if (parser.isSet(name) && !parser.isSet(join))
        return Refusal(QStringLiteral("--name нужно только вместе с --join."));
    if (parser.isSet(join)) {
        if (!parser.isSet(name))
            return Refusal(QStringLiteral("С --join нужно и --name: имя, под которым играть."));
        if (const QString fault = AddressFault(parser.value(join)); !fault.isEmpty())
            return Refusal(fault);
        if (const QString fault = NameFault(parser.value(name)); !fault.isEmpty())
            return Refusal(fault);
        answer.request.joinAddress = parser.value(join);
        answer.request.name = parser.value(name);
    }
    return answer;
}

void JoinAtStart(TForm1 &form, const StartRequest &request)
{
    form.Image1->OnClick(form.Image1);
    form.Edit1->setText(request.name);
    form.Edit2->setText(request.joinAddress);
    form.Image1->OnClick(form.Image1);
}
