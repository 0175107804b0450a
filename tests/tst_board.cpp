// The cells, the grid and the turns of one side, with no peer connected.

#include <QtTest>

#include "testsupport.h"
#include "window/colours.h"
#include "window/form.h"
#include "window/kletka.h"

namespace {
// Plays crosses from the start of a round to a five along row 3, the
// opponent's four on row 4 beside it; the last move wins or, when won is
// false, lets the opponent complete row 4 instead.
void PlayToFive(TForm1 &form, bool won)
{
    for (int col = 0; col < 4; ++col) {
        Click(form.Cells[3][10 - col]);
        form.HandleMessage(QStringLiteral("hod/4/%1").arg(col));
    }
    if (won) {
        Click(form.Cells[3][6]);
    } else {
        Click(form.Cells[12][12]);
        form.HandleMessage("hod/4/4");
    }
}

QList<QPoint> WinningCells(const TForm1 &form)
{
    QList<QPoint> cells;
    for (int row = 0; row < 15; ++row)
        for (int col = 0; col < 15; ++col)
            if (form.Cells[row][col]->IsWinning())
                cells.append(QPoint(col, row));
    return cells;
}
} // namespace

class TestBoard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cellShowsItsMark_data();
    void cellShowsItsMark();
    void cellLeavesBlackToTheBoard();
    void gridIsBuiltOnce();
    void clearBoardEmptiesEveryCell();
    void roundStartsBySide();
    void lockHoldsEveryCellWithoutGreying();
    void localMove();
    void receivedMove();
    void badMoveChangesNothing_data();
    void badMoveChangesNothing();
    void roundEnds_data();
    void roundEnds();
    void fullBoardWithoutLineIsADraw();
    void turnShownAcrossARound();
    void resetDuringThePauseCancelsThePanel_data();
    void resetDuringThePauseCancelsThePanel();

private:
    std::unique_ptr<RecordedReports> reports;
    std::unique_ptr<TForm1> form;
};

void TestBoard::init()
{
    reports = std::make_unique<RecordedReports>();
    form = std::make_unique<TForm1>(0);
    QVERIFY(Shown(form.get()));
}

void TestBoard::cleanup()
{
    form.reset();
    EndRecording(reports);
}

void TestBoard::cellShowsItsMark_data()
{
    QTest::addColumn<QList<int>>("steps"); // >= 0: SetState(n); < 0: ShowPicture(-n)
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("picture");

    QTest::newRow("new cell") << QList<int>{} << 0 << 0;
    QTest::newRow("nought") << QList<int>{2} << 2 << 2;
    QTest::newRow("nought twice") << QList<int>{2, 2} << 2 << 2;
    QTest::newRow("highlighted cross keeps its mark") << QList<int>{1, -3} << 1 << 3;
    QTest::newRow("highlight taken off") << QList<int>{2, -4, -2} << 2 << 2;
    QTest::newRow("emptied after highlight") << QList<int>{1, -3, 0} << 0 << 0;
}

void TestBoard::cellShowsItsMark()
{
    QFETCH(QList<int>, steps);
    QFETCH(int, state);
    QFETCH(int, picture);

    kletka cell(form->Panel1, form->ImageList1.get(), 57, 91, 7, mkEmpty);
    QCOMPARE(cell.size(), QSize(22, 22));
    QCOMPARE(cell.pos(), QPoint(57, 91));
    QCOMPARE(cell.Tag, 7);
    for (int step : steps) {
        if (step >= 0)
            cell.SetState(std::uint8_t(step));
        else
            cell.ShowPicture(-step);
    }
    QCOMPARE(int(cell.GetState()), state);
    QCOMPARE(cell.PictureShown(), picture);
}

void TestBoard::cellLeavesBlackToTheBoard()
{
    SeatInRound(*form, mkCross);
    kletka *cell = form->Cells[2][3];
    cell->SetState(mkNought);
    const QPoint at = cell->pos();
    const QImage board = form->Image4->Picture();
    const QImage picture = form->ImageList1->GetBitmap(2);

    // Locked or not, the cell looks the same: a locked board is not greyed.
    const QImage unlocked = form->Panel1->grab().toImage();
    form->Panel1->setEnabled(false);
    const QImage locked = form->Panel1->grab().toImage();
    QCOMPARE(locked, unlocked);

    int black = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const QPoint p = at + QPoint(1 + x, 1 + y);
            if ((picture.pixel(x, y) & 0xffffff) == 0) {
                ++black;
                QCOMPARE(unlocked.pixel(p), board.pixel(p));
            } else {
                QCOMPARE(unlocked.pixel(p), picture.pixel(x, y));
            }
        }
    QVERIFY(black > 200);
    // The margin shows the board, with the grid line in the last row and column.
    QCOMPARE(unlocked.pixel(at + QPoint(21, 5)), qRgb(0, 0, 0));
    QCOMPARE(unlocked.pixel(at + QPoint(0, 5)), board.pixel(at + QPoint(0, 5)));
}

void TestBoard::gridIsBuiltOnce()
{
    const QImage plain = form->Image4->Picture();
    SeatInRound(*form, mkCross);
    QCOMPARE(form->BoardBuilt(), 1);
    QCOMPARE(form->CellWidth, 22);
    QCOMPARE(form->CellHeight, 22);
    QCOMPARE(form->Panel1->findChildren<kletka *>().size(), 225);

    const struct
    {
        int row, col, tag, left, top;
    } corners[] = {{0, 0, 0, 0, 0}, {0, 14, 14, 308, 0}, {14, 0, 210, 0, 308}, {14, 14, 224, 308, 308}};
    for (const auto &c : corners) {
        kletka *cell = form->Cells[c.row][c.col];
        QCOMPARE(cell->Tag, c.tag);
        QCOMPARE(cell->pos(), QPoint(c.left, c.top));
        QCOMPARE(cell->cursor().shape(), Qt::BitmapCursor);
    }

    // Lines at 21, 43, ... 307 across and down, each over pixels 0 to 328.
    const QImage lined = form->Image4->Picture();
    QSet<int> lines;
    for (int i = 1; i < 15; ++i)
        lines << 22 * i - 1;
    for (int y = 0; y < 330; ++y)
        for (int x = 0; x < 330; ++x) {
            const bool onLine = (lines.contains(y) && x <= 328) || (lines.contains(x) && y <= 328);
            QCOMPARE(lined.pixel(x, y), onLine ? qRgb(0, 0, 0) : plain.pixel(x, y));
        }
    // The result panel keeps the plain board.
    QCOMPARE(form->Image6->Picture(), plain);

    SeatInRound(*form, mkCross);
    QCOMPARE(form->Panel1->findChildren<kletka *>().size(), 225);
    QCOMPARE(form->Image4->Picture(), lined);
}

void TestBoard::clearBoardEmptiesEveryCell()
{
    SeatInRound(*form, mkCross);
    form->Cells[0][0]->SetState(mkCross);
    form->Cells[14][14]->SetState(mkNought);
    form->Cells[7][3]->SetState(mkNought);
    form->Cells[7][3]->ShowPicture(4);
    form->LastMoveRow = 7;
    form->LastMoveCol = 3;
    form->ClearBoard();
    for (const auto &[mark, picture] : Board(*form)) {
        QCOMPARE(mark, 0);
        QCOMPARE(picture, 0);
    }
    QCOMPARE(form->LastMoveRow, 7); // the caller's business
}

void TestBoard::roundStartsBySide()
{
    for (std::uint8_t mine : {mkCross, mkNought}) {
        form->Panel1->move(0, 0);
        SeatInRound(*form, mine);
        QVERIFY(form->Panel1->isVisible());
        QCOMPARE(form->Panel1->pos(), QPoint(30, 23));
        QVERIFY(form->Label6->isVisible());
        QCOMPARE(form->MyTurn(), mine == mkCross);
        QCOMPARE(form->Label6->text(),
                 mine == mkCross ? QString("Вы играете крестиками") : QString("Вы играете ноликами"));
        QCOMPARE(LastLine(form->Memo1), mine == mkCross ? QString("Ваш ход!") : QString("Сейчас ходит ваш противник!"));
    }
}

void TestBoard::lockHoldsEveryCellWithoutGreying()
{
    SeatInRound(*form, mkNought); // locked
    const QImage lockedLook = form->Panel1->grab().toImage();
    const BoardSnapshot empty = Board(*form);
    const QString log = form->Memo1->Text();
    for (const auto &row : form->Cells)
        for (kletka *cell : row)
            Click(cell);
    QCOMPARE(Board(*form), empty);
    QCOMPARE(form->Memo1->Text(), log);
    QVERIFY(!form->MyTurn());

    // Unlocked by the start of a round as crosses, every cell takes its click
    // and locks the board again.
    for (const auto &row : form->Cells)
        for (kletka *cell : row) {
            SeatInRound(*form, mkCross);
            QVERIFY(form->MyTurn());
            Click(cell);
            QCOMPARE(int(cell->GetState()), int(mkCross));
            QVERIFY(!form->MyTurn());
            QCOMPARE(LastLine(form->Memo1), QString("Сейчас ходит ваш противник!"));
            cell->SetState(mkEmpty);
        }

    // Locked or not, the board is never greyed: nothing on it is disabled.
    SeatInRound(*form, mkCross);
    QCOMPARE(form->Panel1->grab().toImage(), lockedLook);
    Click(form->Cells[7][7]);
    QVERIFY(!form->MyTurn());
    QVERIFY(form->Panel1->isEnabled());
    for (const auto &row : form->Cells)
        for (const kletka *cell : row)
            QVERIFY(cell->isEnabled());
    form->HandleMessage("hod/7/8");
    QVERIFY(form->MyTurn());
    QVERIFY(form->Panel1->isEnabled());
}

void TestBoard::localMove()
{
    SeatInRound(*form, mkCross); // unlocked
    const QString log = form->Memo1->Text();

    Click(form->Cells[4][5]);
    QCOMPARE(int(form->Cells[4][5]->GetState()), 1);
    QVERIFY(!form->MyTurn());
    QCOMPARE(form->Memo1->Text(), log + "Сейчас ходит ваш противник!\r\n");

    // A locked board takes no click.
    Click(form->Cells[4][6]);
    QCOMPARE(int(form->Cells[4][6]->GetState()), 0);

    // An occupied cell: nothing at all, and the board stays unlocked.
    form->HandleMessage("hod/9/9");
    const QString before = form->Memo1->Text();
    const BoardSnapshot board = Board(*form);
    Click(form->Cells[4][5]);
    Click(form->Cells[9][9]);
    QVERIFY(form->MyTurn());
    QCOMPARE(form->Memo1->Text(), before);
    QCOMPARE(Board(*form), board);

    // The next move takes the highlight off the opponent's last move.
    QCOMPARE(form->Cells[9][9]->PictureShown(), 4);
    Click(form->Cells[0][14]);
    QCOMPARE(form->Cells[9][9]->PictureShown(), 2);
    QCOMPARE(int(form->Cells[9][9]->GetState()), 2);
    QCOMPARE(form->LastMoveRow, 9);
    QVERIFY(reports->messages.isEmpty());
}

void TestBoard::receivedMove()
{
    SeatInRound(*form, mkCross);
    Click(form->Cells[10][10]);
    form->HandleMessage("hod/7/3");
    QCOMPARE(int(form->Cells[7][3]->GetState()), 2);
    QCOMPARE(form->Cells[7][3]->PictureShown(), 4);
    QCOMPARE(form->LastMoveRow, 7);
    QCOMPARE(form->LastMoveCol, 3);
    QVERIFY(form->MyTurn());
    QCOMPARE(LastLine(form->Memo1), QString("Сейчас ваш ход!"));

    // The next received move moves the highlight only through a local move.
    Click(form->Cells[0][0]);
    QCOMPARE(form->Cells[7][3]->PictureShown(), 2);
    form->HandleMessage("hod/14/14");
    QCOMPARE(form->Cells[14][14]->PictureShown(), 4);
    QCOMPARE(form->Cells[7][3]->PictureShown(), 2);

    // Crosses on the other side.
    SeatInRound(*form, mkNought);
    form->HandleMessage("hod/0/1");
    QCOMPARE(int(form->Cells[0][1]->GetState()), 1);
    QCOMPARE(form->Cells[0][1]->PictureShown(), 3);
    QVERIFY(reports->messages.isEmpty());
}

void TestBoard::badMoveChangesNothing_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("letters") << "hod/x/3";
    QTest::newRow("empty column") << "hod/3/";
    QTest::newRow("no numbers") << "hod//";
    QTest::newRow("no column field") << "hod/3";
    QTest::newRow("row too big") << "hod/15/0";
    QTest::newRow("column too big") << "hod/0/15";
    QTest::newRow("negative") << "hod/-1/2";
    QTest::newRow("blank inside") << "hod/ 3/4";
    QTest::newRow("own mark") << "hod/2/2";
    QTest::newRow("opponent's mark") << "hod/5/5";
}

void TestBoard::badMoveChangesNothing()
{
    QFETCH(QString, message);
    SeatInRound(*form, mkCross);
    Click(form->Cells[2][2]);
    form->HandleMessage("hod/5/5");
    Click(form->Cells[2][3]); // board locked again
    QVERIFY(reports->messages.isEmpty());

    const BoardSnapshot board = Board(*form);
    const QString log = form->Memo1->Text();
    QVERIFY_THROWS_EXCEPTION(PelgarError, form->HandleMessage(message));
    QCOMPARE(Board(*form), board);
    QCOMPARE(form->Memo1->Text(), log);
    QVERIFY(!form->MyTurn());
    QCOMPARE(form->LastMoveRow, 5);
    QCOMPARE(form->LastMoveCol, 5);

    // The next good move is taken as usual.
    form->HandleMessage("hod/6/6");
    QCOMPARE(int(form->Cells[6][6]->GetState()), 2);
}

void TestBoard::roundEnds_data()
{
    QTest::addColumn<bool>("won");
    QTest::newRow("won by a click") << true;
    QTest::newRow("lost by a received move") << false;
}

void TestBoard::roundEnds()
{
    QFETCH(bool, won);
    SeatInRound(*form, mkCross);
    QElapsedTimer sinceFive;
    PlayToFive(*form, won);
    sinceFive.start();

    // Over at once: the result is decided and the old board takes no move...
    QVERIFY(form->RoundOver());
    const QString question = "\r\n\r\n\r\nВы хотите продолжить играть со своим соперником?";
    QCOMPARE(form->Memo2->Text(), (won ? QString("Вы победили!") : QString("Вы проиграли!")) + question);
    QCOMPARE(form->Memo1->Text(), QString());
    QVERIFY(!form->MyTurn()); // locked for both
    const BoardSnapshot finalBoard = Board(*form);
    Click(form->Cells[10][10]);
    QVERIFY_THROWS_EXCEPTION(PelgarError, form->HandleMessage("hod/11/11"));
    QCOMPARE(Board(*form), finalBoard);

    // ...but the board stays, its five framed, until the panel is due.
    QVERIFY(form->Panel1->isVisible());
    QVERIFY(!form->Panel2->isVisible());
    QList<QPoint> five;
    for (int i = 0; i < 5; ++i)
        five.append(won ? QPoint(6 + i, 3) : QPoint(i, 4));
    QCOMPARE(WinningCells(*form), five);
    if (!won)
        QCOMPARE(form->Cells[4][4]->PictureShown(), 4); // the peer's last move, highlighted as ever
    const QImage board = form->Panel1->grab().toImage();
    const QPoint corner(five[2].x() * form->CellWidth, five[2].y() * form->CellHeight);
    QCOMPARE(board.pixelColor(corner), clRed);
    QCOMPARE(board.pixelColor(corner + QPoint(form->CellWidth - 1, 0)), QColor(Qt::black)); // the grid line
    QVERIFY(board.pixelColor(corner + QPoint(0, form->CellHeight)) != clRed); // the cell below is not in it

    QTRY_VERIFY(form->Panel2->isVisible());
    QVERIFY2(sinceFive.elapsed() >= form->ResultPause - 100, qPrintable(QString::number(sinceFive.elapsed())));
    QVERIFY(!form->Panel1->isVisible());
    QCOMPARE(form->Panel2->pos(), QPoint(30, 23));
    QCOMPARE(form->Memo1->Text(), QString());

    // The old board takes no more moves.
    form->Panel1->show();
    Click(form->Cells[10][10]);
    QCOMPARE(int(form->Cells[10][10]->GetState()), 0);
}

// The last free cell filled without a line ends the round: nobody could
// move again.
void TestBoard::fullBoardWithoutLineIsADraw()
{
    SeatInRound(*form, mkCross);
    for (int row = 0; row < 15; ++row)
        for (int col = 0; col < 15; ++col)
            form->Cells[row][col]->SetState(CrossOnFullDraw(row, col) ? mkCross : mkNought);
    form->Cells[7][7]->SetState(mkEmpty);
    QVERIFY(!form->HasFive(mkCross));
    QVERIFY(!form->HasFive(mkNought));
    Click(form->Cells[7][7]); // the last free cell
    QVERIFY(WinningCells(*form).isEmpty());
    QTRY_VERIFY(form->Panel2->isVisible());
    QVERIFY(!form->Panel1->isVisible());
    QVERIFY(form->Memo2->Text().startsWith(QStringLiteral("Ничья!\r\n")));
    QVERIFY(form->RoundOver());
    QVERIFY_THROWS_EXCEPTION(PelgarError, form->HandleMessage("hod/7/8")); // no free cell is left
}

// Whose move it is shows in the hand over free cells and in the window's
// title, and only while a round is played.
void TestBoard::turnShownAcrossARound()
{
    // Else hand and arrow could not be told apart.
    QVERIFY(form->Cursor1.shape() != Qt::ArrowCursor);
    const auto hand = [this](int row, int col) { return form->Cells[row][col]->cursor().shape() != Qt::ArrowCursor; };
    const QString mine = QStringLiteral("Ваш ход — Pelgar");
    const QString theirs = QStringLiteral("Ход противника — Pelgar");
    QCOMPARE(form->windowTitle(), QString("Pelgar"));

    SeatInRound(*form, mkCross);
    QVERIFY(hand(7, 7));
    QCOMPARE(form->windowTitle(), mine);
    Click(form->Cells[7][7]);
    QVERIFY(!hand(7, 7));
    QVERIFY(!hand(0, 0));
    QCOMPARE(form->windowTitle(), theirs);
    form->HandleMessage("hod/8/8");
    QVERIFY(hand(0, 0));
    QVERIFY(!hand(7, 7)); // occupied, own mark
    QVERIFY(!hand(8, 8)); // occupied, the opponent's
    QCOMPARE(form->windowTitle(), mine);

    PlayToFive(*form, true);
    QVERIFY(!hand(0, 0));
    QCOMPARE(form->windowTitle(), QString("Pelgar"));
    QTRY_VERIFY(form->Panel2->isVisible());
    QCOMPARE(form->windowTitle(), QString("Pelgar"));

    // A new round clears the old marks' arrows with the marks.
    NextRound(*form);
    QVERIFY(hand(7, 7));
    QVERIFY(hand(3, 6));
    QCOMPARE(form->windowTitle(), mine);
    form->ResetGame(TForm1::ResetEndOfGame);
    QCOMPARE(form->windowTitle(), QString("Pelgar"));

    SeatInRound(*form, mkNought);
    QVERIFY(!hand(7, 7));
    QCOMPARE(form->windowTitle(), theirs);
    QVERIFY(reports->messages.isEmpty());
}

void TestBoard::resetDuringThePauseCancelsThePanel_data()
{
    QTest::addColumn<QString>("how"); // a message from the peer, or a new round
    QTest::newRow("peer leaves") << "dis";
    QTest::newRow("peer ends the game") << "fullres";
    QTest::newRow("another round") << QString();
}

void TestBoard::resetDuringThePauseCancelsThePanel()
{
    QFETCH(QString, how);
    form->ResultPause = 300;
    SeatInRound(*form, mkCross);
    PlayToFive(*form, false);
    QVERIFY(form->RoundOver());
    QVERIFY(!form->Panel2->isVisible());
    if (how.isEmpty())
        NextRound(*form);
    else
        form->HandleMessage(how);

    QTest::qWait(2 * form->ResultPause);
    QVERIFY(!form->Panel2->isVisible());
    QVERIFY(WinningCells(*form).isEmpty());
    QVERIFY(BoardEmpty(*form));
    if (how.isEmpty()) {
        QVERIFY(form->Panel1->isVisible());
        QVERIFY(form->MyTurn());
    } else {
        QVERIFY(OnStartScreen(*form));
    }
    QVERIFY(reports->messages.isEmpty());
}

QTEST_MAIN(TestBoard)
#include "tst_board.moc"
