// The screens of the one window and the moves between them.

#include "form.h"

#include <algorithm>

#include "colours.h"
#include "resultpanel.h"

namespace {
const QString Placeholder = QStringLiteral("заполните это поле");

// Marks the field as missing when it is empty or holds just the placeholder's
// words. The mark is drawn, not written: it must never go out as a name or an
// address, nor be typed into.
int MarkIfMissing(EditBox *field)
{
    if (!field->text().isEmpty() && field->text() != Placeholder)
        return 0;
    field->clear();
    field->SetColor(clSilver);
    field->ShowMark(Placeholder, clMaroon);
    return 1;
}
} // namespace

void TForm1::ShowStartScreen()
{
    Panel1->hide();
    logo1->show();
    logo2->show();
    Label6->hide();
    TurnCaption->hide();
    ScoreCaption->hide();
    Image1->show();
    Image2->show();
    Label1->hide();
    Edit1->hide();
    Label2->hide();
    Edit2->hide();
    Image3->hide();
    Label3->hide();
    Image9->hide();
    Result->Hide();
    Image1->move(Image1->x(), 70);
    Image2->move(Image2->x(), 103);
    // A form opens afresh, without the marks of its last try.
    Edit1->ClearMark();
    Edit2->ClearMark();
}

void TForm1::ShowGameScreen()
{
    logo1->hide();
    logo2->hide();
    Image2->hide();
    Image1->hide();
    Image9->hide();
    Image3->show();
    Image3->move(Image3->x(), 151);
    Label1->hide();
    Label2->hide();
    Edit1->hide();
    Edit2->hide();
}

void TForm1::Image1Click(QObject *)
{
    // The join form's address field is where the finder asks.
    EnsureSockets();
    Image1->OnClick = Bind(&TForm1::JoinGameClick);
    Label1->show();
    Label1->move(Label1->x(), 32);
    Edit1->show();
    Edit1->move(Edit1->x(), 48);
    Label2->show();
    Label2->move(Label2->x(), 75);
    Edit2->show();
    Edit2->move(Edit2->x(), 92);
    Image1->move(Image1->x(), 126);
    Image9->show();
    Image9->move(Image9->x(), 160);
    Image2->hide();
    // Otherwise what the player types first goes to the log box.
    Edit1->setFocus(Qt::OtherFocusReason);
}

void TForm1::Image2Click(QObject *)
{
    Image2->OnClick = Bind(&TForm1::HostGameClick);
    Image2->move(Image2->x(), 90);
    Label1->show();
    Label1->move(Label1->x(), 32);
    Edit1->show();
    Edit1->move(Edit1->x(), 48);
    Image1->hide();
    Image9->show();
    Image9->move(Image9->x(), 120);
    Edit1->setFocus(Qt::OtherFocusReason);
}

void TForm1::FieldEnter(QObject *)
{
    // The open form's button, bound as its click is: the join form is the one
    // with the address field.
    PictureControl *button = Edit2->isVisible() ? Image1 : Image2;
    if (button->isVisible() && button->OnClick)
        button->OnClick(button);
}

void TForm1::Image9Click(QObject *)
{
    Image1->OnClick = Bind(&TForm1::Image1Click);
    Image2->OnClick = Bind(&TForm1::Image2Click);
    ShowStartScreen();
}

int TForm1::CheckFields(int withAddress)
{
    int count = MarkIfMissing(Edit1);
    if (withAddress == CheckNameAndAddress)
        count += MarkIfMissing(Edit2) + RefuseSpacedAddress();
    return count;
}

int TForm1::RefuseSpacedAddress()
{
    // Blanks around the address come with a pasted one: they go. One inside
    // it is a slip ("127.0.0.   1") that no address form holds: the player
    // is told, and the field keeps what was typed, to be mended.
    const QString address = Edit2->text();
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return 0;
    const auto inside = std::find_if(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); });
    if (inside == trimmed.end()) {
        if (trimmed != address)
            Edit2->setText(trimmed);
        return 0;
    }
    Edit2->SetFontColor(clMaroon);
    Memo1->Add(AddressWithSpaceText());
    Edit2->setFocus(Qt::OtherFocusReason);
    Edit2->setCursorPosition(int(address.indexOf(trimmed) + (inside - trimmed.begin())));
    return 1;
}

QString TForm1::AddressWithSpaceText()
{
    return QStringLiteral("В адресе сервера не может быть пробелов.");
}

void TForm1::Edit1Change(QObject *)
{
    Edit1->SetColor(clSilver);
    Edit1->SetFontColor(clBlack);
}

void TForm1::Edit2Change(QObject *)
{
    Edit2->SetColor(clSilver);
    Edit2->SetFontColor(clBlack);
}

void TForm1::Image7Click(QObject *)
{
    if (BoardBuilt() == FlagSet)
        Panel1->hide();
    picinfo->move(50, 40);
    picinfo->show();
}

void TForm1::picinfoClick(QObject *)
{
    if (RoundUnderWay() || Result->BoardShown())
        Panel1->show();
    picinfo->hide();
}
