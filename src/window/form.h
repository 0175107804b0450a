#pragma once

#include <QCursor>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "board/kletka.h"
#include "platform/controls.h"
#include "platform/imagelist.h"
#include "platform/sockets.h"

// The game's one window. Its behaviour is spread over the subsystem folders:
// window/ (construction, screens, shell), board/ and network/.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    static constexpr quint16 GamePort = 1305;

    // Tests pass a port of their own so that several forms can play at once.
    explicit TForm1(quint16 port = GamePort, QWidget *parent = nullptr);
    ~TForm1() override;

    // --- components, in declaration order ---
    std::unique_ptr<ImageList> ImageList1;
    PictureControl *fon = nullptr;
    EditBox *Edit1 = nullptr;
    LabelControl *Label1 = nullptr;
    LabelControl *Label2 = nullptr;
    EditBox *Edit2 = nullptr;
    PictureControl *Image1 = nullptr;
    PictureControl *Image2 = nullptr;
    PictureControl *Image3 = nullptr;
    PictureControl *Image5 = nullptr;
    PictureControl *Image7 = nullptr;
    PictureControl *Image8 = nullptr;
    LabelControl *Label3 = nullptr;
    PictureControl *Image9 = nullptr;
    ClientSocket *ClientSocket1 = nullptr;
    ServerSocket *ServerSocket1 = nullptr;
    PictureControl *picinfo = nullptr;
    LabelControl *logo1 = nullptr;
    LabelControl *logo2 = nullptr;
    LogBox *Memo1 = nullptr;
    PanelControl *Panel1 = nullptr;
    PictureControl *Image4 = nullptr;
    PanelControl *Panel2 = nullptr;
    PictureControl *picmessage = nullptr;
    PictureControl *Image6 = nullptr;
    LogBox *Memo2 = nullptr;
    LabelControl *Label4 = nullptr;
    LabelControl *Label5 = nullptr;
    LabelControl *Label6 = nullptr;

    // --- event handlers ---
    void FormCreate(QObject *Sender);
    void fonMouseDown(QObject *Sender, Qt::MouseButton Button);
    void FormShow(QObject *Sender);
    void Image5Click(QObject *Sender);
    void Image1Click(QObject *Sender);
    void Image9Click(QObject *Sender);
    void Image2Click(QObject *Sender);
    void Image7Click(QObject *Sender);
    void picinfoClick(QObject *Sender);
    void ServerSocket1ClientConnect(QObject *Sender, QTcpSocket *Socket);
    void ClientSocket1Connect(QObject *Sender);
    void ClientSocket1Read(QObject *Sender);
    void ServerSocket1ClientRead(QObject *Sender, QTcpSocket *Socket);
    void Label4Click(QObject *Sender);
    void ServerSocket1ClientDisconnect(QObject *Sender, QTcpSocket *Socket);
    void ClientSocket1Disconnect(QObject *Sender);
    void Memo1KeyPress(QObject *Sender, QChar Key);
    void Image3Click(QObject *Sender);
    void Image8Click(QObject *Sender);
    void Label5Click(QObject *Sender);
    void Edit1Change(QObject *Sender);
    void Edit2Change(QObject *Sender);
    void Label4MouseEnter(QObject *Sender);
    void Label4MouseLeave(QObject *Sender);
    void Label5MouseEnter(QObject *Sender);
    void Label5MouseLeave(QObject *Sender);
    // bound at run time: the second step of the join and host buttons, and the cells
    void JoinGameClick(QObject *Sender);
    void HostGameClick(QObject *Sender);
    void CellClick(QObject *Sender);

    // --- the board ---
    void BuildBoard();
    void ClearBoard();
    bool HasFive(std::uint8_t mark) const;
    bool LineFrom(int row, int col, int dir, std::uint8_t mark) const;
    void StartRound();

    // --- the conversation with the peer ---
    void SendToPeer(const QString &text);
    void HandleMessage(const QString &text);
    void ResetGame(int how);

    // --- screens ---
    void ShowStartScreen();
    void ShowGameScreen();
    int CheckFields(int withAddress);

    // --- own members ---
    QList<QList<kletka *>> Cells; // [row][col], empty until the board is built
    int CellHeight = 0;
    int CellWidth = 0;
    unsigned char OpponentMark = 0;
    unsigned char MyMark = 0;
    int WinLength = 0;

    // --- game state shared by the subsystems ---
    int LastMoveRow = 15;
    int LastMoveCol = 15;
    int IsHost = 0;
    int IsGuest = 0;
    int BoardBuilt = 0;
    int ReadyCount = 0;
    QString OpponentName;
    // From the start of a round until its result panel or the start screen.
    bool RoundUnderWay = false;
    // From a round's result until the next round or the end of the game: no
    // move may be made on the old board meanwhile.
    bool RoundOver = false;
    // The host's one guest: the connection it accepted while waiting.
    QTcpSocket *GuestConnection = nullptr;

    // The program's hand cursor; the default cursor if its picture is missing.
    QCursor Cursor1;

    // Hands the window to the window system's own move. Tests replace it.
    std::function<void()> BeginWindowMove;
    // The calendar time the random generator is seeded with. Tests replace it.
    std::function<std::time_t()> Clock;
    void SeedRandom();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void CreateComponents();
    void ReceiveOptions(const QString &name, const QString &side);
    void ReceiveMove(int row, int col);
    void ReceiveRestart();
    void ReceiveChat(const QString &message);
    void EndRound(bool won);
    void CountReady();
    void SetSides(std::uint8_t mine);
    // The host's sides from a draw: 0 gives the guest crosses, 1 noughts.
    // Returns the side word that tells the guest.
    QString TakeSides(int draw);
    bool IsGameConnection(QTcpSocket *socket) const;
    void HandleRead(QTcpSocket *socket);

    // Binds a handler of this form to a control's event.
    template <typename... Args>
    auto Bind(void (TForm1::*handler)(QObject *, Args...))
    {
        return [this, handler](QObject *sender, Args... args) { (this->*handler)(sender, args...); };
    }

    quint16 m_port;
};

// 0 to n - 1 from the C library's generator that SeedRandom seeds; 0 for 0.
int RandomInt(int n);
