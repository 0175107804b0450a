#include "entry.h"

#include <QApplication>
#include <QLockFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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
    // Everything is drawn in this face: no other font needs loading.
    QApplication::setFont(FaceFont(11));
    // Before the window: a box about a failed start speaks Russian too.
    InstallQtTranslations();
}

void FinishStartUp()
{
    QApplication::setWindowIcon(LoadAppIcon());
}

namespace {
// Qt draws a window while it handles the window's first exposure; whatever is
// posted from there runs once that frame is on its way.
class FirstFrameWatch : public QObject
{
public:
    FirstFrameWatch(QWindow *window, std::function<void()> then) : QObject(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, QCoreApplication::instance(), std::move(m_then));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_then;
};
} // namespace

void AfterFirstFrame(QWidget *window, std::function<void()> then)
{
    window->winId(); // the native window, to watch before it is shown
    new FirstFrameWatch(window->windowHandle(), std::move(then));
}

int TakeWindowSlot(const QString &folder, std::vector<std::unique_ptr<QLockFile>> &held)
{
    if (folder.isEmpty())
        return 0;
    for (int slot = 0; slot < WindowSlots; ++slot) {
        auto lock = std::make_unique<QLockFile>(QStringLiteral("%1/pelgar-window-%2.lock").arg(folder).arg(slot));
        // A copy that ended without unlocking leaves a stale lock, taken over.
        if (lock->tryLock(0)) {
            held.push_back(std::move(lock));
            return slot;
        }
    }
    // Every place is taken: the last one again.
    return WindowSlots - 1;
}
