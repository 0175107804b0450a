#include "entry.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "artwork.h"
#include "fonts.h"
#include "platform/errorreport.h"
#include "version.h"

int RunGuarded(const std::function<int()> &startAndRun)
{
    int result = 0;
    RunHandler([&] { result = startAndRun(); });
    return result;
}

void SetUpApplication()
{
    QApplication::setApplicationName(QString::fromUtf8(VersionRecord::ProductName));
    QApplication::setApplicationDisplayName(QString::fromUtf8(VersionRecord::ProductName));
    QApplication::setApplicationVersion(QString::fromUtf8(VersionRecord::ProductVersion));
    // Qt's about data has no fields for these two; they ride along as properties.
    qApp->setProperty("fileDescription", QString::fromUtf8(VersionRecord::FileDescription));
    qApp->setProperty("comments", QString::fromUtf8(VersionRecord::Comments));
    QApplication::setDesktopFileName(QStringLiteral(PELGAR_APP_ID));
    QApplication::setWindowIcon(LoadAppIcon());
    // Everything is drawn in this face: no other font needs loading.
    QApplication::setFont(FaceFont(11));
    InstallQtTranslations();
}

QTranslator *InstallQtTranslations()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}
