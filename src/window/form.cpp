#include "form.h"

#include <QFileDialog>
#include <QShowEvent>
#include <QWindow>

#include "artwork.h"
#include "resultpanel.h"

TForm1::TForm1(quint16 port, QWidget *parent, SocketStart sockets)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), Rules([] { return RandomInt(2); }), m_port(port)
{
    setWindowTitle(QStringLiteral("Pelgar"));
    CreateComponents();
    if (sockets == SocketsWithForm)
        CreateSockets();
    // The window is exactly its background picture: no frame, no title bar.
    setFixedSize(fon->size());
    // The designed place, (196, 123), was the outer corner of a framed window
    // whose face began 4 pixels right and 30 down; the face goes where it was
    // seen. A window manager or -geometry may still place it elsewhere.
    move(196 + 4, 123 + 30);

    WinLength = WinningLength;
    Clock = [] { return std::time(nullptr); };
    BeginWindowMove = [this] {
        QWindow *window = windowHandle();
        // Without a window manager on X11, or with no support for it, the
        // system refuses: then the window follows the mouse by hand.
        if (!window || !window->startSystemMove())
            BeginMoveByHand();
    };

    ChooseRecordPath = [this](const QString &suggested) {
        QFileDialog dialog(this, QStringLiteral("Сохранить партию"), suggested,
                           QStringLiteral("Партии Piskvork (*.psq);;Все файлы (*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("psq"));
        dialog.selectFile(suggested);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };

    m_resultPause.setSingleShot(true);
    connect(&m_resultPause, &QTimer::timeout, this, [this] { RunHandler([this] { ShowResult(); }); });

    fon->installEventFilter(this);
    FormCreate(this);
}

TForm1::~TForm1() = default;

void TForm1::FormCreate(QObject *)
{
    Cursor1 = LoadHandCursor();
    setCursor(Cursor1);
    for (LogBox *memo : {Memo1, Memo2}) {
        memo->setCursor(Cursor1);
        memo->viewport()->setCursor(Cursor1);
    }
    ShowStartScreen();
    Memo1->Add(QStringLiteral("Выберите режим соединения"));
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring from the taskbar is the window system's business, not a new show.
    if (!event->spontaneous())
        RunHandler([this] { FormShow(this); });
}

void TForm1::FormShow(QObject *)
{
    // A copy: the grid lines drawn on the board later must not reach the result panel.
    Image6->CopyPicture(*Image4);
    Panel2->move(32, 23);
    Panel1->move(30, 23);
}
