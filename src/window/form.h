#pragma once

#include <QCursor>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "platform/controls.h"
#include "platform/imagelist.h"
#include "platform/netmodule.h"
#include "protocol/message.h"
#include "rules/fiveinarow.h"
#include "rules/game.h"
#include "window/kletka.h"

class HostPicker;
class ResultPanel;

// The game's one window. It is declared here and its methods are defined
// across this folder: each group of declarations below names the file that
// defines it.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    static constexpr quint16 GamePort = ::GamePort;

    // --- named values ---
    // LastMoveRow and LastMoveCol when the opponent has made no move yet.
    static constexpr int NoLastMove = BoardSize;
    // The 0/1 flags IsHost, IsGuest and BoardBuilt.
    static constexpr int FlagClear = 0;
    static constexpr int FlagSet = 1;
    // ResetGame's argument.
    static constexpr int ResetEndOfGame = 0;
    static constexpr int ResetNewRound = 1;
    // CheckFields's argument: whether the address field counts too.
    static constexpr int CheckNameOnly = 0;
    static constexpr int CheckNameAndAddress = 1;

    // --- components, in declaration order; each widget's object name is its member name ---
    std::unique_ptr<ImageList> ImageList1; // the five cell pictures
    PictureControl *fon = nullptr;         // background picture; dragging it moves the window
    EditBox *Edit1 = nullptr;              // player name field
    LabelControl *Label1 = nullptr;        // caption of the name field
    LabelControl *Label2 = nullptr;        // caption of the address field
    EditBox *Edit2 = nullptr;              // host address field
    PictureControl *Image1 = nullptr;      // join button
    PictureControl *Image2 = nullptr;      // host button
    PictureControl *Image3 = nullptr;      // leave button
    PictureControl *Image5 = nullptr;      // close sign
    PictureControl *Image7 = nullptr;      // about sign
    PictureControl *Image8 = nullptr;      // minimise sign
    LabelControl *Label3 = nullptr;        // "moves first" caption, never shown
    PictureControl *Image9 = nullptr;      // cancel button of the join and host forms
    net::Client *ClientSocket1 = nullptr;  // the guest's connection to the host, Link's
    net::Server *ServerSocket1 = nullptr;  // the host's listener, Link's
    PictureControl *picinfo = nullptr;     // about picture, an overlay
    LabelControl *logo1 = nullptr;         // logo word of the start screen
    LabelControl *logo2 = nullptr;         // version line under the logo
    LogBox *Memo1 = nullptr;               // log and chat box
    PanelControl *Panel1 = nullptr;        // board panel: holds the cells (the lock is MyTurn)
    PictureControl *Image4 = nullptr;      // board picture with the grid lines
    PanelControl *Panel2 = nullptr;        // result panel
    PictureControl *picmessage = nullptr;  // frame of the result panel
    PictureControl *Image6 = nullptr;      // result panel's background, a copy of the board picture
    LogBox *Memo2 = nullptr;               // result text and the question
    LabelControl *Label4 = nullptr;        // yes answer of the result panel
    LabelControl *Label5 = nullptr;        // no answer of the result panel
    LabelControl *Label6 = nullptr;        // which side this player plays
    LabelControl *TurnCaption = nullptr;   // whose move it is, while a round is played
    LabelControl *ScoreCaption = nullptr;  // rounds won on each side, once one has ended

    // --- own members ---
    // The result panel, whose controls Panel2 to Label5 are, and the way
    // back to it from the last board.
    std::unique_ptr<ResultPanel> Result;
    QList<QList<kletka *>> Cells; // [row][col], empty until the board is built
    int CellHeight = 0;           // a cell's pitch on the board, picture plus margin
    int CellWidth = 0;
    int WinLength = 0; // marks in a line that win

    // The rules of the game under way: the form tells them what happened and
    // shows what they answer. They hold the marks the cells show.
    rules::Game Rules;

    // --- game state shared by the subsystems, as the rules keep it ---
    // Mark codes: one is mkCross, the other mkNought.
    std::uint8_t MyMark() const { return Rules.MyMark(); }
    std::uint8_t OpponentMark() const { return Rules.OpponentMark(); }
    // This program's role in the current game; both clear outside a game.
    int IsHost() const { return Flag(Rules.InGame() && Rules.GameRole() == rules::Role::Host); }
    int IsGuest() const { return Flag(Rules.InGame() && Rules.GameRole() == rules::Role::Guest); }
    // Set when the first round is set up; never cleared.
    int BoardBuilt() const { return Flag(Rules.BoardBuilt()); }
    // Agreements to another round so far.
    int ReadyCount() const { return Rules.ReadyCount(); }
    // The peer's player name, from its options.
    const QString &OpponentName() const { return Rules.OpponentName(); }
    // From the start of a round until its result or the end of the game.
    bool RoundUnderWay() const { return Rules.RoundUnderWay(); }
    // From a round's result until the next round or the end of the game: no
    // move may be made on the old board meanwhile.
    bool RoundOver() const { return Rules.RoundOver(); }
    // The board lock: set while it is the local player's move. The board
    // panel itself stays enabled: disabling a panel of 225 cells repaints
    // every one of them.
    bool MyTurn() const { return Rules.MyTurn(); }

    // The cell of the opponent's last move, shown highlighted.
    int LastMoveRow = NoLastMove;
    int LastMoveCol = NoLastMove;
    // The game's connection, hosting or joining: it holds the seat, reads
    // what the peer sends and paces what goes out.
    net::Connection *Link = nullptr;

    // Finding a waiting host on the local network: the asker works while the
    // address field is shown, the answerer while this program waits as host.
    // The list of the hosts found is the picker's, beside the address field.
    net::Finder *Finder = nullptr;
    HostPicker *Picker = nullptr;
    net::Beacon *Beacon = nullptr;
    // Asks the home router to forward the port while this program hosts, so
    // that a friend on another network can join; made at the first hosting
    // when AskRouter is set. The program sets it; a test that leaves it
    // clear asks the network nothing.
    net::Forwarder *Router = nullptr;
    bool AskRouter = false;
    // This machine's address on its home network, which hosting tells the
    // host to give a friend; empty for none. The program sets it; tests that
    // leave it unset are told nothing.
    std::function<QString()> HomeAddress;

    // The program's hand cursor; the default cursor if its picture is missing.
    QCursor Cursor1;

    // How long, in milliseconds, the winning line stays on the board before
    // the result panel replaces it; 0 shows the panel at once.
    int ResultPause = 1500;

    // Asks where to save the round's record, suggesting a path; empty for
    // none. The program asks with a file dialog; tests replace it.
    std::function<QString(const QString &suggested)> ChooseRecordPath;

    // Hands the window to the window system's own move. Tests replace it.
    std::function<void()> BeginWindowMove;
    // The calendar time the random generator is seeded with. Tests replace it.
    std::function<std::time_t()> Clock;

    // When the sockets, and with them the network module, are made: with the
    // form, or when the player first opens the join form or hosts (the
    // program: a start that shows only the start screen loads no network).
    enum SocketStart { SocketsWithForm, SocketsOnDemand };

    // --- window/form.cpp: construction, creation and first show ---
    // Tests pass a port of their own so that several forms can play at once.
    explicit TForm1(quint16 port = GamePort, QWidget *parent = nullptr, SocketStart sockets = SocketsWithForm);
    ~TForm1() override;
    void FormCreate(QObject *Sender);
    void FormShow(QObject *Sender);

protected:
    void showEvent(QShowEvent *event) override;
    // Follows the mouse over the background while a move goes by hand.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // --- window/layout.cpp: the static design of every control ---
    void CreateComponents();

public:
    // --- window/shell.cpp: drag, close, minimise ---
    void fonMouseDown(QObject *Sender, Qt::MouseButton Button);
    void Image5Click(QObject *Sender);
    void Image8Click(QObject *Sender);

    // --- window/screens.cpp: the screens and the moves between them ---
    void ShowStartScreen();
    void ShowGameScreen();
    // The number of missing fields, each marked as missing, and of an address
    // refused for a space inside it, told in the log. Blanks around the
    // address are taken away.
    int CheckFields(int withAddress);
    // The log's line for an address refused for a space inside it.
    static QString AddressWithSpaceText();
    void Image1Click(QObject *Sender);
    void Image2Click(QObject *Sender);
    void Image9Click(QObject *Sender);
    void Image7Click(QObject *Sender);
    void picinfoClick(QObject *Sender);
    void Edit1Change(QObject *Sender);
    void Edit2Change(QObject *Sender);
    // Enter in either field: the open form's button.
    void FieldEnter(QObject *Sender);

private:
    int RefuseSpacedAddress();

public:
    // --- window/remember.cpp: the fields kept between starts ---
    // Fills the fields from the player's settings and, from now on, keeps
    // what each hosted or joined game had in them there.
    void RecallFields();

    // --- window/grid.cpp: the cells and the grid lines ---
    void BuildBoard();
    void ClearBoard();

    // --- window/turns.cpp: a round on this side ---
    // Shows the round the rules have just set up.
    void StartRound();
    void CellClick(QObject *Sender); // bound to every cell at run time
    bool HasFive(std::uint8_t mark) const;
    // The text of the status line while a round is played, empty otherwise.
    QString TurnLine() const;

private:
    void ShowOwnMove(int row, int col);
    void ShowReceivedMove(int row, int col);
    void EndRound(RoundResult result, const std::vector<std::pair<int, int>> &five);
    void ShowResult();
    // The hand over the board and the window's title follow whose move it is.
    void ShowTurn();
    // The rounds won so far, once there is a result to count.
    void ShowScore();
    // Set when a round ends, fires when the result panel is due.
    QTimer m_resultPause;

public:
    // --- window/connections.cpp: hosting, joining and the handshake ---
    void SeedRandom();
    // The second step of the join and host buttons, bound at run time.
    void JoinGameClick(QObject *Sender);
    void HostGameClick(QObject *Sender);
    // The connection's events: a guest took the seat, the host answered,
    // the game's connection closed.
    void ServerSocket1ClientConnect(QObject *Sender, QTcpSocket *Socket);
    void ServerSocket1ClientDisconnect(QObject *Sender, QTcpSocket *Socket);
    void ClientSocket1Connect(QObject *Sender);
    void ClientSocket1Disconnect(QObject *Sender);
    // No connection came of the join: back to the join form as it was typed.
    void ClientSocket1ConnectFailed(QObject *Sender);
    // Makes the sockets and the finder unless they are there; throws when the
    // network module cannot be loaded.
    void EnsureSockets();

private:
    void CreateSockets();
    // The typed address as the log shows it.
    QString TypedAddress() const;
    // Asks the router for the port at each hosting, if the program asks it at all.
    void AskRouterToForward();
    // The router's answer, as the log tells the host.
    void RouterAnswered(const portmap::Report &report);
    // The log's last line says the host waits, for as long as it does.
    void AddWaitingLine();

public:
    // What the log says of the router's answer: the address to give a friend,
    // or why there is none and who can join all the same.
    static QString RouterText(const portmap::Report &report, quint16 port);
    // What the log says when hosting could not listen on the port.
    static QString ListenFailedText(bool portTaken, const QString &reason, quint16 port);

public:
    // --- window/dispatch.cpp: sending, and what each message does ---
    void SendToPeer(const QString &text);
    void HandleMessage(const QString &text);

private:
    // Sends and shows what the rules answered, in their order.
    void Apply(const rules::Effects &effects);
    void Show(const rules::Effect &effect);
    // A player's act runs now, or, while a pause holds the connection, after
    // what came before it, as events waited behind a blocking pause.
    void Hold(std::function<void()> act);
    // The log's line for why a game ended.
    static QString EndingText(rules::Ending ending);
    static int Flag(bool set) { return set ? FlagSet : FlagClear; }

public:
    // --- window/reset.cpp: another round, leaving, the end of a game ---
    // `why`: the end of a game's reason, said once in the log before its
    // last line; later calls within this one cannot replace it.
    void ResetGame(int how, const QString &why = QString());
    void Label4Click(QObject *Sender);
    void Label5Click(QObject *Sender);
    void Image3Click(QObject *Sender);
    // Leaves the game, asking first while a round is played.
    void Leave();
    void Label4MouseEnter(QObject *Sender);
    void Label4MouseLeave(QObject *Sender);
    void Label5MouseEnter(QObject *Sender);
    void Label5MouseLeave(QObject *Sender);

    // --- window/lastboard.cpp: the round's last board, looked at and saved ---
    // The result panel gives way to the last board, locked, with its five.
    void BoardCaptionClick(QObject *Sender);
    // From the last board back to the result panel.
    void BackCaptionClick(QObject *Sender);
    // The round's moves to a file the player chooses, as a Piskvork record.
    void SaveCaptionClick(QObject *Sender);
    // pelgar-YYYYMMDD-HHMM.psq in the player's documents, or home without them.
    static QString SuggestedRecordPath();

    // --- window/chat.cpp: the one-line chat ---
    void Memo1KeyPress(QObject *Sender, QChar Key);

private:
    void ReceiveChat(const QString &message);
    void AddTurnLine();

    // Binds a handler of this form to a control's event.
    template <typename... Args>
    auto Bind(void (TForm1::*handler)(QObject *, Args...))
    {
        return [this, handler](QObject *sender, Args... args) { (this->*handler)(sender, args...); };
    }

    quint16 m_port;

    // What passed the check goes to the player's settings, once RecallFields
    // has asked for it; a form without it, as in tests, writes nothing.
    void RememberFields(int withAddress);
    bool m_remember = false;

    // The window moved by hand, where the window system will not move it.
    void BeginMoveByHand();
    bool m_movingByHand = false;
    // The background is pressed and the pointer has not gone far enough yet
    // to tell a drag from a click.
    bool m_movePending = false;
    QPointF m_pressAt; // where the background was pressed, on the screen
    QPoint m_windowAtPress;
};

// 0 to n - 1 from the C library's generator that SeedRandom seeds; 0 for 0.
inline int RandomInt(int n)
{
    if (n == 0)
        return 0;
    return std::rand() % n;
}
