#include "netmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <dlfcn.h>

#include "errorreport.h"

namespace {
const NetworkModule *Load()
{
    // Programs that link the module (the tests) have it already.
    void *entry = dlsym(RTLD_DEFAULT, NetworkModuleEntryName);
    QStringList tried;
    if (!entry) {
        const QDir here(QCoreApplication::applicationDirPath());
        // Beside the program in the build tree; in its own folder under the
        // library folder once installed.
        for (const QString &path :
             {here.filePath(QStringLiteral(PELGAR_NETWORK_MODULE)),
              here.filePath(QStringLiteral(PELGAR_NETWORK_MODULE_DIR "/" PELGAR_NETWORK_MODULE))}) {
            if (void *module = dlopen(QFile::encodeName(QDir::cleanPath(path)).constData(), RTLD_NOW | RTLD_LOCAL)) {
                entry = dlsym(module, NetworkModuleEntryName);
                break;
            }
            tried << QString::fromLocal8Bit(dlerror());
        }
    }
    if (!entry)
        throw PelgarError(
            QStringLiteral("Не удалось загрузить сетевой модуль: %1").arg(tried.join(QStringLiteral("; "))));
    return reinterpret_cast<NetworkModuleEntry>(entry)(ReportLater);
}
} // namespace

const NetworkModule &Network()
{
    // A failed load throws out of the initialiser: the next call tries again.
    static const NetworkModule *const module = Load();
    return *module;
}
