// The window: its controls, the start-up state, the screens and the shell.

#include <QLockFile>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <QtTest>

#include "protocol/message.h"
#include "testsupport.h"
#include "window/artwork.h"
#include "window/commandline.h"
#include "window/entry.h"
#include "window/form.h"
#include "window/resultpanel.h"

namespace {

const QString Placeholder = QStringLiteral("заполните это поле");
const QColor Maroon(128, 0, 0);
const QColor Silver(192, 192, 192);
const QColor Black(0, 0, 0);

// name -> top; -1 where the screen leaves the top as it is.
using Screen = QMap<QString, int>;

const Screen StartScreen{{"logo1", 128}, {"logo2", 184}, {"Image1", 70}, {"Image2", 103}};
const Screen JoinForm{{"logo1", 128}, {"logo2", 184}, {"Label1", 32},  {"Edit1", 48},
                      {"Label2", 75}, {"Edit2", 92},  {"Image1", 126}, {"Image9", 160}};
const Screen HostForm{{"logo1", 128}, {"logo2", 184}, {"Label1", 32}, {"Edit1", 48}, {"Image2", 90}, {"Image9", 120}};
const Screen Waiting{{"Image3", 151}};

const QStringList ScreenControls{"logo1", "logo2",  "Image1", "Image2", "Label1", "Edit1",  "Label2",
                                 "Edit2", "Image9", "Image3", "Label3", "Label6", "Panel1", "Panel2"};

// Drags where the user would, on whatever control lies at that point of the
// window: a press, the pointer taken `by` with the button down, a release.
void DragAt(TForm1 &form, QPoint at, Qt::MouseButton button, QPoint by)
{
    QWidget *target = form.childAt(at);
    QVERIFY(target);
    const QPoint from = target->mapFrom(&form, at);
    QTest::mousePress(target, button, {}, from);
    QTest::mouseMove(target, from + by);
    QTest::mouseRelease(target, button, {}, from + by);
}

// Shows the placeholder as a mark in maroon, and holds none of it as text.
bool ShowsMark(const EditBox *field)
{
    return field->Marked() && field->text().isEmpty() && field->placeholderText() == Placeholder
           && field->palette().color(QPalette::PlaceholderText) == Maroon;
}

bool ShowsNoMark(const EditBox *field)
{
    return !field->Marked() && field->placeholderText().isEmpty();
}

// The settings file, where the game looks for it.
QString SettingsFile()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "pelgar", "pelgar").fileName();
}

bool Within(QWidget *widget, QWidget *ancestor)
{
    for (; widget; widget = widget->parentWidget())
        if (widget == ancestor)
            return true;
    return false;
}

int CountColour(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

// Whether one of Qt's image format plugins is in this process.
bool ImagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains("/imageformats/");
}

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // First: it needs a process in which no picture has been read yet.
    void picturesLoadNoImagePlugin();
    void layout();
    void componentsAnswerToTheirNames();
    void startUpState();
    void screens_data();
    void screens();
    void backKeepsTheFields();
    void checkFields_data();
    void checkFields();
    void typingIntoAMarkedFieldTurnsItBlack_data();
    void typingIntoAMarkedFieldTurnsItBlack();
    void markLooksAsTheTextDid();
    void markIsNeverSent();
    void addressWithASpaceRefused_data();
    void addressWithASpaceRefused();
    void failedSecondStepStaysAndTriesAgain();
    void nameFieldHasTheKeysWhenAFormOpens_data();
    void nameFieldHasTheKeysWhenAFormOpens();
    void enterPressesTheFormsButton_data();
    void enterPressesTheFormsButton();
    void fieldsRememberedBetweenStarts();
    void recalledFieldsAreBounded_data();
    void recalledFieldsAreBounded();
    void typedNameStopsAtItsLimit();
    void logScrollsBackByWheelAndKeys();
    void secondCopyOpensBesideTheFirst();
    void aboutPicture();
    void cursors();
    void hintsOnlyOnTheThreeSigns();
    void stacking();
    void dragByTheBareBackgroundOnly();
    void moveOnlyOnceDragged_data();
    void moveOnlyOnceDragged();
    void dragByHandWhereTheSystemRefuses();
    void minimiseAndRestoreKeepState();
    void renderedWindow();
    void lastBoardCaptionsOnTheTopPipes();
    void fieldsSelectOnTabAsSet();
    void resultTextTakesFocusInTabOrder();
    void versionRecord();
    void commandLineAnswersWithoutAWindow_data();
    void commandLineAnswersWithoutAWindow();
    void joinFromTheCommandLineSendsWhatAPlayerSends();
    void routerAskedUnlessSwitchedOff();
    void startUpFinishesAfterTheFirstFrame();
    void faceAtScaleOne_data();
    void faceAtScaleOne();

private:
    void CheckScreen(const Screen &screen);
    void CompareFace(const QImage &grabbed, const QString &face);

    std::unique_ptr<RecordedReports> reports;
    std::unique_ptr<TForm1> form;
    QTemporaryDir config;
};

void TestWindow::initTestCase()
{
    // Before any settings are read: Qt takes the folder once.
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QCOMPARE(SettingsFile(), config.path() + "/pelgar/pelgar.conf");
}

void TestWindow::init()
{
    reports = std::make_unique<RecordedReports>();
    form = std::make_unique<TForm1>(0);
    QVERIFY(Shown(form.get()));
}

void TestWindow::cleanup()
{
    form.reset();
    EndRecording(reports);
}

void TestWindow::CheckScreen(const Screen &screen)
{
    for (const QString &name : ScreenControls) {
        QWidget *control = form->findChild<QWidget *>(name);
        QVERIFY(control);
        const bool shown = screen.contains(name);
        QVERIFY2(control->isVisible() == shown, qPrintable(name + (shown ? " hidden" : " shown")));
        if (shown && screen.value(name) >= 0)
            QVERIFY2(control->y() == screen.value(name),
                     qPrintable(QStringLiteral("%1 at top %2").arg(name).arg(control->y())));
    }
}

void TestWindow::CompareFace(const QImage &grabbed, const QString &face)
{
    const QImage shot = grabbed.convertToFormat(QImage::Format_RGB32);
    const QString name = QStringLiteral("face-%1.png").arg(face);
    const QString write = qEnvironmentVariable("PELGAR_WRITE_FACES");
    if (!write.isEmpty())
        QVERIFY(shot.save(write + '/' + name));
    const QImage reference
        = QImage(QStringLiteral(PELGAR_SOURCE_DIR "/tests/data/") + name).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), reference.size());
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != reference.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("%1: pixel (%2, %3) is %4, was %5")
                                     .arg(name)
                                     .arg(x)
                                     .arg(y)
                                     .arg(shot.pixel(x, y), 6, 16)
                                     .arg(reference.pixel(x, y), 6, 16)));
}

void TestWindow::picturesLoadNoImagePlugin()
{
    // The form has read the start screen's pictures; now every other one.
    for (PictureControl *picture : {form->Image4, form->Image6, form->picinfo, form->picmessage})
        QVERIFY(!picture->Picture().isNull());
    QCOMPARE(LoadAppIcon().availableSizes().size(), 3);
    QCOMPARE(LoadHandCursor().shape(), Qt::BitmapCursor);
    QVERIFY(!ImagePluginLoaded());

    // The check sees a plugin when one comes: reading by Qt's guess loads them.
    QVERIFY(!QImage(ArtPath("board")).isNull());
    QVERIFY(ImagePluginLoaded());
}

void TestWindow::layout()
{
    struct Row
    {
        QWidget *control;
        QWidget *parent;
        QRect geometry;
        QString text;
    };
    QWidget *w = form.get();
    const QList<Row> rows{
        {form->fon, w, {0, 0, 600, 375}, {}},
        {form->Label1, w, {434, 32, -1, -1}, "Ваше имя:"},
        {form->Label2, w, {416, 75, -1, -1}, "IP адрес сервера:"},
        {form->Image1, w, {383, -1, 154, 21}, {}},
        {form->Image2, w, {383, -1, 154, 21}, {}},
        {form->Image3, w, {383, 176, 154, 21}, {}},
        {form->Image5, w, {571, 136, 19, 18}, {}},
        {form->Image7, w, {572, 178, 15, 22}, {}},
        {form->Image8, w, {569, 155, 21, 23}, {}},
        {form->Label3, w, {424, 208, -1, -1}, "Первым ходит:"},
        {form->Image9, w, {420, 200, 86, 21}, {}},
        {form->logo1, w, {96, 128, -1, -1}, "Pelgar"},
        {form->logo2, w, {152, 184, -1, -1}, "версия 1.1"},
        {form->picinfo, w, {80, 80, 287, 283}, {}},
        {form->Label6, w, {376, 224, -1, -1}, "Label6"},
        {form->Edit2, w, {398, 92, 129, 19}, "127.0.0.1"},
        {form->Edit1, w, {398, 48, 129, 19}, ""},
        {form->Memo1, w, {377, 280, 171, 57}, {}},
        {form->Panel1, w, {30, 23, 330, 330}, {}},
        {form->Image4, form->Panel1, {0, 0, 330, 330}, {}},
        {form->Panel2, w, {32, 23, 330, 330}, {}},
        {form->Image6, form->Panel2, {0, 0, 330, 330}, {}},
        {form->picmessage, form->Panel2, {81, 25, 242, 248}, {}},
        {form->Label4, form->Panel2, {103, 232, 65, 38}, "Да"},
        {form->Label5, form->Panel2, {234, 232, 68, 39}, "Нет"},
        {form->Memo2, form->Panel2, {110, 67, 182, 164}, {}},
    };
    for (const Row &row : rows) {
        QCOMPARE(row.control->parentWidget(), row.parent);
        QCOMPARE(row.control->x(), row.geometry.x());
        if (row.geometry.y() >= 0)
            QCOMPARE(row.control->y(), row.geometry.y());
        if (row.geometry.width() > 0)
            QCOMPARE(row.control->size(), row.geometry.size());
        if (auto *label = qobject_cast<QLabel *>(row.control))
            QCOMPARE(label->text(), row.text);
        if (auto *edit = qobject_cast<QLineEdit *>(row.control))
            QCOMPARE(edit->text(), row.text);
    }
    QVERIFY(form->Memo2->isReadOnly());
    QCOMPARE(form->logo1->font().pixelSize(), 48);
    QVERIFY(form->logo1->font().bold());
    QCOMPARE(form->logo1->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    for (QLabel *olive : {form->Label1, form->Label2, form->Label3, form->logo2, form->Label6}) {
        QCOMPARE(olive->palette().color(QPalette::WindowText), QColor(128, 128, 0));
        QCOMPARE(olive->font().pixelSize(), 11);
    }
    for (LogBox *memo : {form->Memo1, form->Memo2})
        QCOMPARE(memo->palette().color(QPalette::Text), QColor(0, 255, 0));
    for (EditBox *edit : {form->Edit1, form->Edit2}) {
        QCOMPARE(edit->Color(), Silver);
        QCOMPARE(edit->FontColor(), Black);
    }
}

void TestWindow::componentsAnswerToTheirNames()
{
    const QList<std::pair<const char *, QObject *>> components{
        {"fon", form->fon},
        {"Edit1", form->Edit1},
        {"Label1", form->Label1},
        {"Label2", form->Label2},
        {"Edit2", form->Edit2},
        {"Image1", form->Image1},
        {"Image2", form->Image2},
        {"Image3", form->Image3},
        {"Image5", form->Image5},
        {"Image7", form->Image7},
        {"Image8", form->Image8},
        {"Label3", form->Label3},
        {"Image9", form->Image9},
        {"picinfo", form->picinfo},
        {"logo1", form->logo1},
        {"logo2", form->logo2},
        {"Memo1", form->Memo1},
        {"Panel1", form->Panel1},
        {"Image4", form->Image4},
        {"Panel2", form->Panel2},
        {"picmessage", form->picmessage},
        {"Image6", form->Image6},
        {"Memo2", form->Memo2},
        {"Label4", form->Label4},
        {"Label5", form->Label5},
        {"Label6", form->Label6},
        {"ClientSocket1", form->ClientSocket1},
        {"ServerSocket1", form->ServerSocket1},
    };
    for (const auto &[name, component] : components) {
        const QList<QObject *> found = form->findChildren<QObject *>(name);
        QVERIFY2(found == QList<QObject *>{component}, name);
    }
}

void TestWindow::startUpState()
{
    QCOMPARE(form->size(), QSize(600, 375));
    QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(form->windowTitle(), QString("Pelgar"));
    // The designed outer corner (196, 123) of a frame 4 wide with 30 of
    // title: the face itself sat 4 right and 30 down from it.
    QCOMPARE(form->pos(), QPoint(200, 153));
    QCOMPARE(form->frameGeometry().topLeft(), QPoint(200, 153));

    QCOMPARE(form->Memo1->Text(), QString("Выберите режим соединения\r\n"));
    QCOMPARE(form->Memo2->Text(), QString());
    CheckScreen(StartScreen);
    QCOMPARE(form->Panel2->pos(), QPoint(32, 23));
    QCOMPARE(form->Panel1->pos(), QPoint(30, 23));
    QVERIFY(!form->picinfo->isVisible());
    QCOMPARE(form->Image6->Picture(), form->Image4->Picture());

    QCOMPARE(form->MyMark(), 1);
    QCOMPARE(form->OpponentMark(), 2);
    QCOMPARE(form->WinLength, 5);
    QCOMPARE(form->LastMoveRow, 15);
    QCOMPARE(form->LastMoveCol, 15);
    QCOMPARE(form->IsHost() + form->IsGuest() + form->BoardBuilt() + form->ReadyCount(), 0);
    QVERIFY(form->OpponentName().isEmpty());
    QCOMPARE(form->ImageList1->Count(), 5);
    QCOMPARE(form->ImageList1->Width(), 20);
    QCOMPARE(form->ImageList1->Height(), 20);
}

void TestWindow::screens_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<Screen>("expected");

    QTest::newRow("start") << QStringList{} << StartScreen;
    QTest::newRow("join form") << QStringList{"join"} << JoinForm;
    QTest::newRow("host form") << QStringList{"host"} << HostForm;
    QTest::newRow("back from join") << QStringList{"join", "back"} << StartScreen;
    QTest::newRow("back from host") << QStringList{"host", "back"} << StartScreen;
    QTest::newRow("join after back") << QStringList{"join", "back", "join"} << JoinForm;
    QTest::newRow("host after back from join") << QStringList{"join", "back", "host"} << HostForm;
    QTest::newRow("join after back from host") << QStringList{"host", "back", "join"} << JoinForm;
    QTest::newRow("join without name") << QStringList{"join", "join"} << JoinForm;
    QTest::newRow("host without name") << QStringList{"host", "host"} << HostForm;
    QTest::newRow("join without address") << QStringList{"name", "noaddress", "join", "join"} << JoinForm;
    QTest::newRow("join") << QStringList{"name", "join", "join"} << Waiting;
    QTest::newRow("host") << QStringList{"name", "host", "host"} << Waiting;
    QTest::newRow("host ignores the address") << QStringList{"name", "noaddress", "host", "host"} << Waiting;
}

void TestWindow::screens()
{
    QFETCH(QStringList, steps);
    QFETCH(Screen, expected);
    for (const QString &step : steps) {
        if (step == "join")
            Click(form->Image1);
        else if (step == "host")
            Click(form->Image2);
        else if (step == "back")
            Click(form->Image9);
        else if (step == "name")
            form->Edit1->setText("Ann");
        else if (step == "noaddress")
            form->Edit2->clear();
        else
            QFAIL(qPrintable(step));
    }
    CheckScreen(expected);
    QCOMPARE(form->Image1->x(), 383);
    QCOMPARE(form->Image2->x(), 383);
}

void TestWindow::backKeepsTheFields()
{
    Click(form->Image1);
    form->Edit2->clear();
    Click(form->Image1); // marks both
    QVERIFY(ShowsMark(form->Edit1));
    QVERIFY(ShowsMark(form->Edit2));
    Click(form->Image9);
    CheckScreen(StartScreen);
    Click(form->Image1);
    CheckScreen(JoinForm);
    // The form opens afresh: no marks, and none of them as text.
    for (EditBox *field : {form->Edit1, form->Edit2}) {
        QVERIFY(ShowsNoMark(field));
        QCOMPARE(field->text(), QString());
    }

    // What was typed stays.
    form->Edit1->setText("Ann");
    Click(form->Image1);
    QVERIFY(ShowsMark(form->Edit2));
    Click(form->Image9);
    Click(form->Image2);
    CheckScreen(HostForm);
    QCOMPARE(form->Edit1->text(), QString("Ann"));
    QVERIFY(ShowsNoMark(form->Edit2));
}

void TestWindow::checkFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("withAddress");
    QTest::addColumn<int>("missing");
    QTest::addColumn<bool>("nameMarked");
    QTest::addColumn<bool>("addressMarked");

    QTest::newRow("both empty") << ""
                                << "" << 1 << 2 << true << true;
    QTest::newRow("name only, address ignored") << ""
                                                << "" << 0 << 1 << true << false;
    QTest::newRow("other values ignore the address") << "Ann"
                                                     << "" << 2 << 0 << false << false;
    QTest::newRow("name and default address") << "Ann"
                                              << "127.0.0.1" << 1 << 0 << false << false;
    QTest::newRow("address missing") << "Ann"
                                     << "" << 1 << 1 << false << true;
    QTest::newRow("spaces are a name") << "   "
                                       << "127.0.0.1" << 1 << 0 << false << false;
    QTest::newRow("placeholder is missing") << Placeholder << "127.0.0.1" << 1 << 1 << true << false;
    QTest::newRow("placeholder as address") << "Ann" << Placeholder << 1 << 1 << false << true;
    QTest::newRow("containing the placeholder passes") << "x " + Placeholder << "h" << 1 << 0 << false << false;
    QTest::newRow("case counts") << "Заполните это поле"
                                 << "h" << 1 << 0 << false << false;
}

void TestWindow::checkFields()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(int, withAddress);
    QFETCH(int, missing);
    QFETCH(bool, nameMarked);
    QFETCH(bool, addressMarked);

    form->Edit1->setText(name);
    form->Edit2->setText(address);
    QCOMPARE(form->CheckFields(withAddress), missing);

    const auto check = [](EditBox *field, bool marked, const QString &before) {
        QCOMPARE(field->text(), marked ? QString() : before);
        QVERIFY(marked ? ShowsMark(field) : ShowsNoMark(field));
        QCOMPARE(field->Color(), Silver);
        QCOMPARE(field->FontColor(), Black);
    };
    check(form->Edit1, nameMarked, name);
    check(form->Edit2, addressMarked, address);

    // Marked fields stay missing on the next test.
    if (missing > 0)
        QCOMPARE(form->CheckFields(withAddress), missing);
}

void TestWindow::typingIntoAMarkedFieldTurnsItBlack_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a key") << "key";
    QTest::newRow("a click, then a key") << "click";
    QTest::newRow("the field moved to with Tab, then a key") << "tab";
}

// The mark goes with the first key or click, and takes nothing typed with it.
void TestWindow::typingIntoAMarkedFieldTurnsItBlack()
{
    QFETCH(QString, how);
    Click(form->Image1);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(form->CheckFields(1), 1);
    QVERIFY(ShowsMark(form->Edit1));
    if (how == "click") {
        QTest::mouseClick(form->Edit1, Qt::LeftButton, {}, form->Edit1->rect().center());
        QVERIFY(form->Edit1->hasFocus());
        QVERIFY(ShowsNoMark(form->Edit1));
    } else if (how == "tab") {
        form->Memo1->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form->Memo1, Qt::Key_Backtab);
        QTest::keyClick(form->Edit2, Qt::Key_Backtab);
        QVERIFY(form->Edit1->hasFocus());
        QVERIFY(ShowsMark(form->Edit1)); // passing through is not answering it
    }
    QTest::keyClick(form->Edit1, Qt::Key_A);
    QCOMPARE(form->Edit1->text(), QString("a"));
    QVERIFY(ShowsNoMark(form->Edit1));
    QCOMPARE(form->Edit1->FontColor(), Black);
    QCOMPARE(form->Edit1->Color(), Silver);
    form->Edit1->clear(); // emptied again, the field shows nothing until checked
    QVERIFY(ShowsNoMark(form->Edit1));
}

// The mark is drawn as the placeholder text was when it was the field's text.
void TestWindow::markLooksAsTheTextDid()
{
    Click(form->Image1);
    form->Edit2->clear();
    QCOMPARE(form->CheckFields(1), 2);
    for (EditBox *field : {form->Edit1, form->Edit2}) {
        field->clearFocus();
        const QImage marked = field->grab().toImage();
        field->ClearMark();
        field->setText(Placeholder);
        field->SetFontColor(Maroon);
        const QImage written = field->grab().toImage();
        QCOMPARE(marked, written);
        field->clear();
        QVERIFY(field->grab().toImage() != marked); // the mark is there to be seen
    }
}

void TestWindow::markIsNeverSent()
{
    Click(form->Image1);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->Edit2->clear();
    Click(form->Image1);
    Click(form->Image1);
    CheckScreen(JoinForm);
    QCOMPARE(form->IsGuest(), 0);
    QVERIFY(ShowsMark(form->Edit1));
    QVERIFY(ShowsMark(form->Edit2));

    // Clicked into and typed: just what was typed.
    QTest::mouseClick(form->Edit1, Qt::LeftButton, {}, form->Edit1->rect().center());
    Type(form->Edit1, "Ivan");
    Click(form->Image1);
    CheckScreen(JoinForm);
    QVERIFY(ShowsMark(form->Edit2));
    QVERIFY(form->ClientSocket1->Host != Placeholder);
    QTest::mouseClick(form->Edit2, Qt::LeftButton, {}, QPoint(60, 9));
    Type(form->Edit2, "127.0.0.1");
    Click(form->Image1);
    CheckScreen(Waiting);
    QCOMPARE(form->Edit1->text(), QString("Ivan"));
    QCOMPARE(form->ClientSocket1->Host, QString("127.0.0.1"));
}

void TestWindow::addressWithASpaceRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("joined"); // the address joined; empty: refused

    QTest::newRow("spaces inside") << "127.0.0.   1"
                                   << "";
    QTest::newRow("a tab inside") << "127.0.0.1\t5"
                                  << "";
    QTest::newRow("a no-break space inside") << QStringLiteral("local\u00a0host") << "";
    QTest::newRow("a name of two words") << " my host "
                                         << "";
    QTest::newRow("blanks around go") << "  127.0.0.1 \t"
                                      << "127.0.0.1";
    QTest::newRow("none") << "127.0.0.1"
                          << "127.0.0.1";
}

void TestWindow::addressWithASpaceRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, joined);

    Click(form->Image1);
    form->Edit1->setText("Ivan");
    form->Edit2->setText(address);
    Click(form->Image1);
    if (!joined.isEmpty()) {
        CheckScreen(Waiting);
        QCOMPARE(form->ClientSocket1->Host, joined);
        QCOMPARE(form->Edit2->text(), joined);
        QVERIFY(!form->Memo1->Text().contains(TForm1::AddressWithSpaceText()));
        return;
    }
    // Refused like a missing field, told why, and kept as typed to be mended.
    CheckScreen(JoinForm);
    QCOMPARE(form->IsGuest(), 0);
    QCOMPARE(form->CheckFields(TForm1::CheckNameAndAddress), 1);
    QCOMPARE(form->Edit2->text(), address);
    QCOMPARE(form->Edit2->FontColor(), Maroon);
    QVERIFY(ShowsNoMark(form->Edit2));
    QVERIFY2(form->Memo1->Text().contains(TForm1::AddressWithSpaceText()), qPrintable(form->Memo1->Text()));
    QVERIFY(address.at(form->Edit2->cursorPosition()).isSpace());
    // Mended, it joins, in the field's usual colour.
    form->Edit2->setText(QStringLiteral("127.0.0.1"));
    QCOMPARE(form->Edit2->FontColor(), Black);
    Click(form->Image1);
    CheckScreen(Waiting);
    QCOMPARE(form->ClientSocket1->Host, QStringLiteral("127.0.0.1"));
}

void TestWindow::failedSecondStepStaysAndTriesAgain()
{
    const QString log = form->Memo1->Text();
    Click(form->Image1);
    Click(form->Image1);
    Click(form->Image1);
    CheckScreen(JoinForm);
    QVERIFY(ShowsMark(form->Edit1));
    QCOMPARE(form->Memo1->Text(), log);
    form->Edit1->setText("Ann");
    Click(form->Image1);
    CheckScreen(Waiting);
}

void TestWindow::nameFieldHasTheKeysWhenAFormOpens_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("join") << QStringList{"join"};
    QTest::newRow("host") << QStringList{"host"};
    QTest::newRow("join after back from host") << QStringList{"host", "back", "join"};
    QTest::newRow("host after back from join") << QStringList{"join", "back", "host"};
}

void TestWindow::nameFieldHasTheKeysWhenAFormOpens()
{
    QFETCH(QStringList, steps);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    const QString log = form->Memo1->Text();
    for (const QString &step : steps) {
        // Where the keys were before the form opened.
        if (step != "back")
            form->Memo1->setFocus(Qt::OtherFocusReason);
        Click(step == "join" ? form->Image1 : step == "host" ? form->Image2 : form->Image9);
    }
    QTRY_VERIFY(form->Edit1->hasFocus());
    Type(QApplication::focusWidget(), "Ivan");
    QCOMPARE(form->Edit1->text(), QString("Ivan"));
    QCOMPARE(form->Memo1->Text(), log);
}

void TestWindow::enterPressesTheFormsButton_data()
{
    QTest::addColumn<bool>("join");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("passes");

    QTest::newRow("join, Return") << true << "Edit1" << int(Qt::Key_Return) << "Ann" << true;
    QTest::newRow("join, keypad Enter") << true << "Edit1" << int(Qt::Key_Enter) << "Ann" << true;
    QTest::newRow("join, in the address") << true << "Edit2" << int(Qt::Key_Return) << "Ann" << true;
    QTest::newRow("host, Return") << false << "Edit1" << int(Qt::Key_Return) << "Ann" << true;
    QTest::newRow("host, keypad Enter") << false << "Edit1" << int(Qt::Key_Enter) << "Ann" << true;
    QTest::newRow("join, no name") << true << "Edit1" << int(Qt::Key_Return) << "" << false;
    QTest::newRow("host, no name") << false << "Edit1" << int(Qt::Key_Return) << "" << false;
}

void TestWindow::enterPressesTheFormsButton()
{
    QFETCH(bool, join);
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(QString, name);
    QFETCH(bool, passes);

    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    Click(join ? form->Image1 : form->Image2);
    form->Edit1->setText(name);
    auto *edit = form->findChild<EditBox *>(field);
    edit->setFocus(Qt::OtherFocusReason);
    QVERIFY(edit->hasFocus());
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(edit, Qt::Key(key), modifiers);
    if (!passes) {
        CheckScreen(join ? JoinForm : HostForm);
        QVERIFY(ShowsMark(form->Edit1));
        return;
    }
    CheckScreen(Waiting);
    QCOMPARE(join ? form->IsGuest() : form->IsHost(), 1);
    QCOMPARE(join ? form->IsHost() : form->IsGuest(), 0);
}

void TestWindow::fieldsRememberedBetweenStarts()
{
    QVERIFY(SettingsFile().startsWith(config.path() + '/'));
    QFile::remove(SettingsFile());

    // A first start is as it always was.
    form->RecallFields();
    QCOMPARE(form->Edit1->text(), QString());
    QCOMPARE(form->Edit2->text(), QString("127.0.0.1"));
    QVERIFY(!QFile::exists(SettingsFile()));

    // A failed check keeps nothing.
    Click(form->Image1);
    form->Edit2->setText("127.0.0.2");
    Click(form->Image1);
    QVERIFY(!QFile::exists(SettingsFile()));

    form->Edit1->setText("Анна");
    Click(form->Image1);
    CheckScreen(Waiting);
    form = std::make_unique<TForm1>(0);
    QVERIFY(Shown(form.get()));
    form->RecallFields();
    QCOMPARE(form->Edit1->text(), QString("Анна"));
    QCOMPARE(form->Edit2->text(), QString("127.0.0.2"));

    // A host keeps its name; the address field, not shown to it, is not kept.
    Click(form->Image2);
    form->Edit1->setText("Boris");
    form->Edit2->setText("whatever");
    Click(form->Image2);
    CheckScreen(Waiting);
    form = std::make_unique<TForm1>(0);
    QVERIFY(Shown(form.get()));
    form->RecallFields();
    QCOMPARE(form->Edit1->text(), QString("Boris"));
    QCOMPARE(form->Edit2->text(), QString("127.0.0.2"));

    // A form that was not asked to remember writes nothing.
    QFile::remove(SettingsFile());
    form = std::make_unique<TForm1>(0);
    QVERIFY(Shown(form.get()));
    Click(form->Image2);
    form->Edit1->setText("Vera");
    Click(form->Image2);
    CheckScreen(Waiting);
    QVERIFY(!QFile::exists(SettingsFile()));
}

void TestWindow::recalledFieldsAreBounded_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");

    const QString address = QStringLiteral("127.0.0.1");
    QTest::newRow("long name") << "name=" + QByteArray(1000, 'x') << QString(64, 'x') << address;
    QTest::newRow("long name cut in a character")
        << "name=" + QByteArray(63, 'x') + "\xf0\x9f\x99\x82" << QString(63, 'x') << address;
    QTest::newRow("long address") << "address=" + QByteArray(40000, 'a') << QString() << QString(32767, 'a');
    QTest::newRow("line break") << QByteArray("name=\"Ann\\nBob\"\naddress=\"10.0.0.1\\r\"") << QString() << address;
    QTest::newRow("a list") << QByteArray("name=Ann, Bob\naddress=a, b") << QString() << address;
    QTest::newRow("bytes") << QByteArray("name=@ByteArray(Ann)\naddress=@Variant(\\0\\0\\0\\x7f)") << QString()
                           << address;
    QTest::newRow("empty") << QByteArray("name=\naddress=") << QString() << address;
    QTest::newRow("not settings") << QByteArrayLiteral("\x89PNG\r\n\x1a\n\0\0[[[=]]]\xff\xfe") << QString() << address;
    QTest::newRow("in another group") << QByteArray("[x]\nname=Ann") << QString() << address;
    QTest::newRow("good") << QByteArray("[General]\nname=Ann\naddress=10.0.0.1") << "Ann"
                          << "10.0.0.1";
}

void TestWindow::recalledFieldsAreBounded()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QString, address);

    // A folder of its own for every case: Qt keeps what it read of a file.
    QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    const auto restore
        = qScopeGuard([&] { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path()); });
    QVERIFY(SettingsFile().startsWith(folder.path() + '/'));
    QVERIFY(QDir().mkpath(QFileInfo(SettingsFile()).path()));
    QFile out(SettingsFile());
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    form->RecallFields();
    QCOMPARE(form->Edit1->text(), name);
    QCOMPARE(form->Edit2->text(), address);
    Click(form->Image1);
    CheckScreen(JoinForm);
}

// A peer shows 64 characters of a name: the field takes no more, rather than
// the name being cut on the way.
void TestWindow::typedNameStopsAtItsLimit()
{
    Click(form->Image2);
    QTest::keyClicks(form->Edit1, QString(70, QChar(u'x')));
    QCOMPARE(form->Edit1->text(), QString(64, QChar(u'x')));
}

// Each copy holds a slot while it runs; a second opens beside the first, and
// a slot let go is taken again.
void TestWindow::secondCopyOpensBesideTheFirst()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    std::vector<std::unique_ptr<QLockFile>> first, second, third;
    QCOMPARE(TakeWindowSlot(folder.path(), first), 0);
    QCOMPARE(TakeWindowSlot(folder.path(), second), 1);
    first.clear();
    QCOMPARE(TakeWindowSlot(folder.path(), third), 0);
    QCOMPARE(TakeWindowSlot(QString(), third), 0); // nowhere to hold one: the usual place
}

void TestWindow::aboutPicture()
{
    // Before any round.
    Click(form->Image7);
    QVERIFY(form->picinfo->isVisible());
    QCOMPARE(form->picinfo->pos(), QPoint(50, 40));
    Click(form->picinfo);
    QVERIFY(!form->picinfo->isVisible());
    QVERIFY(!form->Panel1->isVisible());

    // During a round, on a locked board.
    SeatInRound(*form, mkNought);
    Click(form->Image7);
    QVERIFY(!form->Panel1->isVisible());
    Click(form->picinfo);
    QVERIFY(form->Panel1->isVisible());
    QVERIFY(!form->MyTurn());

    // The game ends while the picture is open: the board stays away.
    Click(form->Image7);
    form->ResetGame(TForm1::ResetEndOfGame);
    QVERIFY(form->picinfo->isVisible());
    Click(form->picinfo);
    QVERIFY(!form->Panel1->isVisible());
    CheckScreen(StartScreen);
}

void TestWindow::cursors()
{
    const auto isHand = [](const QCursor &cursor) {
        return cursor.shape() == Qt::BitmapCursor && cursor.hotSpot() == QPoint(2, 1)
               && cursor.pixmap().size() == QSize(32, 32);
    };
    QVERIFY(isHand(form->cursor()));
    QVERIFY(isHand(form->fon->cursor()));
    QVERIFY(isHand(form->logo1->cursor()));
    QVERIFY(isHand(form->Memo1->viewport()->cursor()));
    QVERIFY(isHand(form->Memo2->viewport()->cursor()));
    QCOMPARE(form->Edit1->cursor().shape(), Qt::IBeamCursor);
    QCOMPARE(form->Label4->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(form->picmessage->cursor().shape(), Qt::ArrowCursor);
}

void TestWindow::hintsOnlyOnTheThreeSigns()
{
    const QMap<QWidget *, QString> hints{
        {form->Image5, "Закрыть"}, {form->Image7, "О программе"}, {form->Image8, "Свернуть"}};
    for (QWidget *w : form->findChildren<QWidget *>())
        QCOMPARE(w->toolTip(), hints.value(w));
}

void TestWindow::stacking()
{
    form->Panel1->show();
    form->Panel2->show();
    form->Image7Click(form.get());
    QVERIFY(Within(form->childAt(200, 200), form->Panel2));
    form->Panel2->hide();
    QVERIFY(Within(form->childAt(200, 200), form->Panel1));
    form->Panel1->hide();
    QCOMPARE(form->childAt(200, 200), form->picinfo);
    QCOMPARE(form->childAt(form->logo1->geometry().center()), form->picinfo);
    form->picinfoClick(form.get());
    QCOMPARE(form->childAt(form->logo1->geometry().center()), form->logo1);
    QVERIFY(Within(form->childAt(form->Memo1->geometry().center()), form->Memo1));
}

void TestWindow::dragByTheBareBackgroundOnly()
{
    int moves = 0;
    form->BeginWindowMove = [&] { ++moves; };
    const QPoint bare(200, 320);
    QCOMPARE(form->childAt(bare), form->fon);

    const QPoint far(40, 30);
    DragAt(*form, bare, Qt::RightButton, far);
    DragAt(*form, bare, Qt::MiddleButton, far);
    QCOMPARE(moves, 0);
    DragAt(*form, bare, Qt::LeftButton, far);
    QCOMPARE(moves, 1);
    DragAt(*form, {5, 5}, Qt::LeftButton, far); // the frame of pipes is background too
    QCOMPARE(moves, 2);

    Click(form->Image1); // the join form, so that the fields show
    form->Panel1->show();
    for (QWidget *control : std::initializer_list<QWidget *>{form->logo1, form->Label1, form->Edit1, form->Image1,
                                                             form->Image9, form->Memo1, form->Panel1}) {
        DragAt(*form, control->geometry().center(), Qt::LeftButton, far);
        QVERIFY2(moves == 2, qPrintable(control->objectName() + QString::number(moves)));
    }
}

void TestWindow::moveOnlyOnceDragged_data()
{
    const int d = QApplication::startDragDistance();
    QTest::addColumn<QList<QPoint>>("path"); // where the pointer goes, from the press
    QTest::addColumn<int>("moves");
    QTest::addColumn<int>("movedAt"); // the step that begins the move

    QTest::newRow("a click") << QList<QPoint>{} << 0 << -1;
    QTest::newRow("a click that trembles") << QList<QPoint>{{1, 0}, {0, 1}, {0, 0}} << 0 << -1;
    QTest::newRow("short of the distance") << QList<QPoint>{{d - 1, 0}} << 0 << -1;
    QTest::newRow("at the distance") << QList<QPoint>{{0, -d}} << 1 << 0;
    QTest::newRow("far, step by step") << QList<QPoint>{{1, 1}, {d / 2, d / 2 + 1}, {2 * d, d}, {3 * d, d}} << 1 << 1;
}

// A click on the background is no move: the window system's move begins only
// once the pointer has gone the drag distance with the button down, and once.
void TestWindow::moveOnlyOnceDragged()
{
    QFETCH(QList<QPoint>, path);
    QFETCH(int, moves);
    QFETCH(int, movedAt);
    int begun = 0;
    form->BeginWindowMove = [&] { ++begun; };
    const QPoint bare(200, 320);
    QTest::mousePress(form->fon, Qt::LeftButton, {}, bare);
    QCOMPARE(begun, 0);
    for (int i = 0; i < path.size(); ++i) {
        QTest::mouseMove(form->fon, bare + path[i]);
        QCOMPARE(begun, movedAt >= 0 && i >= movedAt ? 1 : 0);
    }
    QTest::mouseRelease(form->fon, Qt::LeftButton, {}, bare + (path.isEmpty() ? QPoint() : path.last()));
    QCOMPARE(begun, moves);
    // After the release a move of the pointer begins nothing.
    QTest::mouseMove(form->fon, bare + QPoint(100, 100));
    QCOMPARE(begun, moves);
}

// The offscreen platform, like X11 without a window manager, has no move
// of its own: the window follows the mouse while the button is down.
void TestWindow::dragByHandWhereTheSystemRefuses()
{
    QVERIFY(!form->windowHandle()->startSystemMove());
    const QPoint start = form->pos(), bare(200, 320);
    QTest::mousePress(form->fon, Qt::LeftButton, {}, bare);
    QTest::mouseMove(form->fon, bare + QPoint(30, -20));
    QCOMPARE(form->pos(), start + QPoint(30, -20));
    QTest::mouseRelease(form->fon, Qt::LeftButton, {}, bare + QPoint(30, -20));
    const QPoint moved = form->pos();
    QTest::mouseMove(form->fon, bare);
    QCOMPARE(form->pos(), moved); // the button is up: the window stays

    // A right press is no move either.
    QTest::mousePress(form->fon, Qt::RightButton, {}, bare);
    QTest::mouseMove(form->fon, bare + QPoint(40, 40));
    QTest::mouseRelease(form->fon, Qt::RightButton, {}, bare + QPoint(40, 40));
    QCOMPARE(form->pos(), moved);
}

void TestWindow::minimiseAndRestoreKeepState()
{
    Click(form->Image2);
    const QString log = form->Memo1->Text();
    Click(form->Image8);
    QTRY_VERIFY(form->isMinimized());
    form->showNormal();
    QTRY_VERIFY(!form->isMinimized());
    CheckScreen(HostForm);
    QCOMPARE(form->Memo1->Text(), log);
    QCOMPARE(form->Panel2->pos(), QPoint(32, 23));
    QCOMPARE(form->Panel1->pos(), QPoint(30, 23));
}

void TestWindow::renderedWindow()
{
    const QRgb magenta = qRgb(255, 0, 255);
    QVERIFY(CountColour(form->picinfo->Picture(), magenta) > 0); // the art has it: it must not show
    QVERIFY(CountColour(form->Image1->Picture(), magenta) > 0);

    const QImage start = form->grab().toImage();
    QCOMPARE(CountColour(start, magenta), 0);
    Click(form->Image1);
    form->Image7Click(form.get());
    QCOMPARE(CountColour(form->grab().toImage(), magenta), 0);
    form->picinfoClick(form.get());

    // The result panel matches the background behind it where its frame leaves it bare.
    form->ShowGameScreen();
    const QImage bare = form->grab().toImage();
    form->Panel2->show();
    const QImage result = form->grab().toImage();
    QCOMPARE(CountColour(result, magenta), 0);
    const QRect beside(32, 23, 81, 330); // left of the result frame
    QCOMPARE(result.copy(beside), bare.copy(beside));
    QVERIFY(result.copy(form->Panel2->geometry()) != bare.copy(form->Panel2->geometry()));

    // The board picture is the background's rectangle at (32, 23).
    QCOMPARE(form->Image4->Picture().convertToFormat(QImage::Format_RGB32),
             form->fon->Picture().copy(32, 23, 330, 330).convertToFormat(QImage::Format_RGB32));
}

void TestWindow::lastBoardCaptionsOnTheTopPipes()
{
    ResultPanel &result = *form->Result;
    // Nothing of them before a round has a result: the panel's face above
    // is the one without them.
    for (LabelControl *caption : {result.BoardCaption, result.SaveCaption, result.BackCaption})
        QVERIFY(caption->isHidden());

    struct Row
    {
        LabelControl *caption;
        QWidget *parent;
        QRect geometry;
        QString text;
        QColor colour;
    };
    const QList<Row> rows{
        {result.BoardCaption, form->Panel2, {88, 30, 99, 25}, "Доска", Qt::black},
        {result.SaveCaption, form->Panel2, {214, 30, 99, 25}, "Сохранить", Qt::black},
        {result.BackCaption, form.get(), {376, 242, -1, -1}, "Вернуться к итогу", QColor(0, 255, 0)},
    };
    for (const Row &row : rows) {
        QCOMPARE(row.caption->parentWidget(), row.parent);
        QCOMPARE(row.caption->pos(), row.geometry.topLeft());
        if (row.geometry.width() > 0)
            QCOMPARE(row.caption->size(), row.geometry.size());
        QCOMPARE(row.caption->text(), row.text);
        QCOMPARE(row.caption->font().pixelSize(), 14);
        QVERIFY(row.caption->font().bold());
        QCOMPARE(row.caption->FontColor(), row.colour);
        // Red under the pointer, as the answers are.
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        QApplication::sendEvent(row.caption, &enter);
        QCOMPARE(row.caption->FontColor(), QColor(Qt::red));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row.caption, &leave);
        QCOMPARE(row.caption->FontColor(), row.colour);
    }
    // The way back stands where the whose-move caption does, clear of the log.
    QCOMPARE(result.BackCaption->pos(), form->TurnCaption->pos());
    QVERIFY(result.BackCaption->geometry().right() < 550);

    // With a result, each is written on its pipe: black letters within the
    // pipe's light face, none cut at its edges.
    form->ShowGameScreen();
    result.SetResult(QStringLiteral("Вы победили!"), false);
    result.Show();
    const QImage bare = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    result.SetResult(QStringLiteral("Вы победили!"), true);
    const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (LabelControl *caption : {result.BoardCaption, result.SaveCaption}) {
        QVERIFY(caption->isVisible());
        const QRect place(caption->mapTo(form.get(), QPoint(0, 0)), caption->size());
        QRect letters;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (place.contains(x, y) && shot.pixel(x, y) != bare.pixel(x, y)) {
                    letters |= QRect(x, y, 1, 1);
                    QVERIFY(qGray(shot.pixel(x, y)) < qGray(bare.pixel(x, y)));
                    QVERIFY(qGray(bare.pixel(x, y)) > 150); // on the pipe's light face
                }
        QVERIFY2(letters.width() > 30 && letters.height() > 8, qPrintable(caption->objectName()));
        QVERIFY(place.adjusted(3, 3, -3, -3).contains(letters));
    }
    // Nothing else changed.
    QCOMPARE(shot.copy(0, 0, 600, 23 + 30), bare.copy(0, 0, 600, 23 + 30));
    QCOMPARE(shot.copy(0, 23 + 55, 600, 375 - 78), bare.copy(0, 23 + 55, 600, 375 - 78));
    result.ShowBoardInstead();
    QVERIFY(!form->Panel2->isVisible());
    QVERIFY(result.BackCaption->isVisible());
    result.Hide();
    QVERIFY(!result.BackCaption->isVisible());
}

void TestWindow::fieldsSelectOnTabAsSet()
{
    Click(form->Image1); // the join form: both fields
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->Edit1->setText("Анна");
    form->Edit1->setCursorPosition(2);

    // The name field keeps its caret; the address field selects its text.
    form->Edit2->setFocus(Qt::OtherFocusReason);
    QVERIFY(form->Edit2->hasFocus());
    QTest::keyClick(form->Edit2, Qt::Key_Backtab);
    QVERIFY(form->Edit1->hasFocus());
    QCOMPARE(form->Edit1->selectedText(), QString());
    QCOMPARE(form->Edit1->cursorPosition(), 2);

    QTest::keyClick(form->Edit1, Qt::Key_Tab);
    QVERIFY(form->Edit2->hasFocus());
    QCOMPARE(form->Edit2->selectedText(), QString("127.0.0.1"));
    QTest::keyClick(form->Edit2, Qt::Key_Tab);
    QVERIFY(form->Memo1->hasFocus());
}

void TestWindow::resultTextTakesFocusInTabOrder()
{
    form->ShowGameScreen();
    form->Panel2->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->Memo1->setFocus(Qt::OtherFocusReason);
    QVERIFY(form->Memo1->hasFocus());
    QTest::keyClick(form->Memo1, Qt::Key_Tab);
    QVERIFY(form->Memo2->hasFocus());
    QTest::keyClick(form->Memo2, Qt::Key_Backtab);
    QVERIFY(form->Memo1->hasFocus());
    // and a click on it, as on any memo
    QTest::mouseClick(form->Memo2->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(form->Memo2->hasFocus());
}

void TestWindow::versionRecord()
{
    // What the program prints, without opening a window.
    QProcess game;
    game.start(QStringLiteral(PELGAR_GAME), {QStringLiteral("--version")});
    QVERIFY(game.waitForFinished(10000));
    QCOMPARE(game.exitStatus(), QProcess::NormalExit);
    QCOMPARE(game.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(game.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines, QStringList({"Pelgar 1.1", "версия файла 1.1.0.0", "Январь 2007"}));

    // The software centre's view of the release.
    QFile metainfo(QStringLiteral(PELGAR_SOURCE_DIR "/resources/desktop/org.pelgar.Pelgar.metainfo.xml"));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&metainfo);
    QString release;
    QStringList notes;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"release")
            release = xml.attributes().value("version").toString();
        else if (xml.name() == u"p" && !release.isEmpty()) // the release's notes, not the description's
            notes << xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(release, QString("1.1"));
    QCOMPARE(notes, QStringList({"It is super game", "Январь 2007"}));

    // The application's own about data.
    const QFont font = QApplication::font();
    SetUpApplication();
    QApplication::setFont(font);
    QCOMPARE(QApplication::applicationName(), QString("Pelgar"));
    QCOMPARE(QApplication::applicationVersion(), QString("1.1"));
    QCOMPARE(qApp->property("fileDescription").toString(), QString("Январь 2007"));
    QCOMPARE(qApp->property("comments").toString(), QString("It is super game"));
}

namespace {
// The game as a player starts it from a terminal, where no window can open: a
// window would end it with Qt's complaint about the missing display.
QProcessEnvironment NoDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}
} // namespace

void TestWindow::commandLineAnswersWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a part of standard output; empty: none at all
    QTest::addColumn<QString>("err"); // a part of standard error; empty: none at all
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--join <адрес>"
                          << "";
    QTest::newRow("help, short") << QStringList{"-h"} << 0 << "Использование:"
                                 << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "версия файла 1.1.0.0"
                             << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << "Неизвестный параметр «frobnicate»";
    // Qt's own window options stay the application's.
    QTest::newRow("Qt's option beside ours")
        << QStringList{"-platform", "offscreen", "--version"} << 0 << "версия файла"
        << "";
    QTest::newRow("stray argument") << QStringList{"127.0.0.1"} << 2 << ""
                                    << "Лишний аргумент «127.0.0.1»";
    QTest::newRow("join, no address") << QStringList{"--join"} << 2 << ""
                                      << "«--join»";
    QTest::newRow("join, no name") << QStringList{"--join", "127.0.0.1"} << 2 << ""
                                   << "нужно и --name";
    QTest::newRow("name, no join") << QStringList{"--name", "Аня"} << 2 << ""
                                   << "только вместе с --join";
    QTest::newRow("empty name") << QStringList{"--join", "127.0.0.1", "--name", ""} << 2 << ""
                                << "пустым";
    QTest::newRow("separator in the name") << QStringList{"--join", "::1", "--name", "a/b"} << 2 << ""
                                           << "«/»";
    QTest::newRow("long name") << QStringList{"--join", "::1", "--name", QString(65, 'x')} << 2 << ""
                               << "64";
    QTest::newRow("line break in the name") << QStringList{"--join", "::1", "--name", "a\nb"} << 2 << ""
                                            << "управляющих";
    QTest::newRow("blank address") << QStringList{"--join", "  ", "--name", "Аня"} << 2 << ""
                                   << "Адрес";
    QTest::newRow("space in the address") << QStringList{"--join", "a b", "--name", "Аня"} << 2 << ""
                                          << "пробелов";
    QTest::newRow("long address") << QStringList{"--join", QString(256, 'a'), "--name", "Аня"} << 2 << ""
                                  << "255";
    QTest::newRow("port 0") << QStringList{"--port", "0"} << 2 << ""
                            << "от 1 до 65535, а не «0»";
    QTest::newRow("port too big") << QStringList{"--join", "::1", "--name", "Аня", "--port", "65536"} << 2 << ""
                                  << "«65536»";
    QTest::newRow("port word") << QStringList{"--port", "x"} << 2 << ""
                               << "«x»";
    QTest::newRow("help names the router switch") << QStringList{"--help"} << 0 << "--no-router"
                                                  << "";
    QTest::newRow("router switch takes no value") << QStringList{"--no-router=1"} << 2 << ""
                                                  << "«--no-router»";
}

void TestWindow::commandLineAnswersWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess game;
    game.setProcessEnvironment(NoDisplay());
    game.start(QStringLiteral(PELGAR_GAME), arguments);
    QVERIFY(game.waitForFinished(10000));
    const QString said = QString::fromUtf8(game.readAllStandardOutput());
    const QString complained = QString::fromUtf8(game.readAllStandardError());
    QCOMPARE(game.exitStatus(), QProcess::NormalExit);
    QVERIFY2(game.exitCode() == exitCode, qPrintable(complained));
    QVERIFY2(out.isEmpty() ? said.isEmpty() : said.contains(out), qPrintable(said));
    QVERIFY2(err.isEmpty() ? complained.isEmpty() : complained.contains(err), qPrintable(complained));
    if (exitCode != 0)
        QVERIFY2(complained.contains("Справка: pelgar --help"), qPrintable(complained));
    // Qt's own words too, where its catalogue has them.
    for (const char *english :
         {"Usage", "Options:", "Displays", "Unknown option", "Missing value", "file version", "super game"})
        QVERIFY2(!said.contains(english) && !complained.contains(english), english);
}

void TestWindow::routerAskedUnlessSwitchedOff()
{
    QVERIFY(ReadCommandLine({"pelgar"}).request.askRouter);
    QVERIFY(ReadCommandLine({"pelgar", "--port", "4000"}).request.askRouter);
    QVERIFY(!ReadCommandLine({"pelgar", "--no-router"}).request.askRouter);
    const CommandLineAnswer joining = ReadCommandLine({"pelgar", "--join", "::1", "--name", "Аня", "--no-router"});
    QVERIFY(joining.start);
    QVERIFY(!joining.request.askRouter);
}

void TestWindow::joinFromTheCommandLineSendsWhatAPlayerSends()
{
    // What a player's form sends who types both fields and presses the join button twice.
    QTcpServer byHand;
    QVERIFY(byHand.listen(QHostAddress::LocalHost, 0));
    form.reset();
    form = std::make_unique<TForm1>(byHand.serverPort());
    QVERIFY(Shown(form.get()));
    Click(form->Image1);
    form->Edit1->setText(QStringLiteral("Аня Ш."));
    form->Edit2->setText(QStringLiteral("127.0.0.1"));
    Click(form->Image1);
    QTRY_VERIFY(byHand.hasPendingConnections());
    QTcpSocket *player = byHand.nextPendingConnection();
    QTRY_VERIFY(player->bytesAvailable() > 0);
    QTest::qWait(200); // nothing more follows
    const QByteArray typed = player->readAll();
    QCOMPARE(typed, EncodeText(GuestOptionsText(QStringLiteral("Аня Ш."))));

    // The program told the same on its command line, on a port of its own.
    QTcpServer host;
    QVERIFY(host.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir home; // whatever the game keeps, it keeps here
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    QProcess game;
    game.setProcessEnvironment(environment);
    game.start(QStringLiteral(PELGAR_GAME),
               {"--join", "127.0.0.1", "--name", "Аня Ш.", "--port", QString::number(host.serverPort())});
    QVERIFY(game.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(host.hasPendingConnections(), 10000);
    QTcpSocket *peer = host.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(peer->bytesAvailable() >= typed.size(), 10000);
    QTest::qWait(200);
    QCOMPARE(peer->readAll(), typed);
    QCOMPARE(game.state(), QProcess::Running);
    game.terminate();
    QVERIFY(game.waitForFinished(5000));
}

namespace {
class PaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};
} // namespace

// The icon waits until the window has been drawn once.
void TestWindow::startUpFinishesAfterTheFirstFrame()
{
    PaintCounter window;
    window.resize(40, 30);
    int calls = 0, paintsBefore = -1;
    AfterFirstFrame(&window, [&] { paintsBefore = window.paints, ++calls; });
    QTest::qWait(20);
    QCOMPARE(calls, 0); // not while the window is unseen
    window.show();
    QTRY_COMPARE(calls, 1);
    QVERIFY(paintsBefore > 0);
    window.hide();
    window.show();
    QTRY_VERIFY(window.paints > paintsBefore);
    QTest::qWait(20);
    QCOMPARE(calls, 1); // once only

    const QIcon icon = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon());
    FinishStartUp();
    QCOMPARE(QApplication::windowIcon().availableSizes().size(), 3);
    QApplication::setWindowIcon(icon);
}

void TestWindow::faceAtScaleOne_data()
{
    QTest::addColumn<QString>("face");
    QTest::newRow("start") << "start";
    QTest::newRow("about over the join form") << "about";
    QTest::newRow("board and result") << "result";
}

// The window at scale 1, pixel for pixel as it was drawn before the pictures
// for dense screens came. PELGAR_WRITE_FACES=<dir> writes the pictures anew.
void TestWindow::faceAtScaleOne()
{
    QFETCH(QString, face);
    QCOMPARE(form->devicePixelRatio(), 1.0);
    QApplication::setCursorFlashTime(0); // a caret that blinks would make the pictures differ
    if (face == "about") {
        Click(form->Image1);
        form->Image7Click(form.get());
    } else if (face == "result") {
        form->BuildBoard();
        form->Cells[7][7]->SetState(mkCross);
        form->Cells[7][8]->SetState(mkNought);
        form->Cells[8][8]->SetState(mkCross);
        form->Cells[8][8]->ShowPicture(picCrossLast);
        form->Cells[6][6]->SetState(mkNought);
        form->Cells[6][6]->ShowPicture(picNoughtLast);
        form->ShowGameScreen();
        form->Panel1->show();
        const QImage board = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        form->Panel2->show();
        form->Memo2->Add("Вы выиграли!");
        // The board under the result panel is checked on its own.
        QImage both(600, 750, QImage::Format_RGB32);
        QPainter p(&both);
        p.drawImage(0, 0, board);
        p.drawImage(0, 375, form->grab().toImage());
        p.end();
        return CompareFace(both, face);
    }
    CompareFace(form->grab().toImage(), face);
}

// The box shows no scroll bar, yet what scrolled out of it can be read again:
// the wheel and the keys scroll it, and a new line brings it back down.
void TestWindow::logScrollsBackByWheelAndKeys()
{
    TForm1 form(0);
    QVERIFY(Shown(&form));
    for (int i = 0; i < 30; ++i)
        form.Memo1->Add(QStringLiteral("строка %1").arg(i));
    QScrollBar *bar = form.Memo1->verticalScrollBar();
    QVERIFY(!bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    const QPoint inside = form.Memo1->viewport()->rect().center();
    QWheelEvent wheel(inside, form.Memo1->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form.Memo1->viewport(), &wheel);
    QVERIFY(bar->value() < bar->maximum());

    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(form.Memo1, Qt::Key_PageDown);
    QVERIFY(bar->value() > 0);

    form.Memo1->Add(QStringLiteral("Ожидаем подключения..."));
    QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
