// The window's static design: every control with its place, size, text,
// font, colours and event binding, created in the order that decides stacking.

#include "form.h"

#include <QFont>
#include <QPalette>

#include "artwork.h"
#include "colours.h"
#include "fonts.h"
#include "protocol/message.h"
#include "resultpanel.h"
#include "widgets.h"

namespace {

// The small olive captions of the start screen.
LabelControl *OliveCaption(QWidget *parent, const char *name, int left, int top, int width, int height,
                           const QString &text)
{
    return Caption(parent, name, left, top, width, height, text, FaceFont(11), clOlive);
}

EditBox *Field(QWidget *parent, const char *name, int left, int top, const QString &text)
{
    auto *edit = Named(new EditBox(parent), name);
    edit->setGeometry(left, top, 129, 19);
    edit->setText(text);
    edit->SetColor(clSilver);
    edit->SetFontColor(clBlack);
    return edit;
}

} // namespace

void TForm1::CreateComponents()
{
    setFont(FaceFont(11));
    QPalette p = palette();
    p.setColor(QPalette::Window, clBlack);
    setPalette(p);

    // Black is the cells' transparent colour: the board shows through it.
    ImageList1 = std::make_unique<ImageList>(LoadArt("cells"), 20, 20, qRgb(0, 0, 0));

    // Pictures and captions first, each over the one before.
    fon = Picture(this, "fon", 0, 0, 600, 375, nullptr);
    fon->SetPictureRuns(BackgroundPicture());
    fon->SetAutoSize(true);
    fon->OnMouseDown = Bind(&TForm1::fonMouseDown);

    Label1 = OliveCaption(this, "Label1", 434, 32, 53, 13, QStringLiteral("Ваше имя:"));
    Label2 = OliveCaption(this, "Label2", 416, 75, 91, 13, QStringLiteral("IP адрес сервера:"));

    Image1 = Picture(this, "Image1", 383, 126, 154, 21, "button-join");
    Image2 = Picture(this, "Image2", 383, 151, 154, 21, "button-host");
    Image3 = Picture(this, "Image3", 383, 176, 154, 21, "button-leave");
    for (PictureControl *bar : {Image1, Image2, Image3}) {
        bar->SetAutoSize(true);
        bar->SetCenter(true);
        bar->SetTransparent(true);
    }
    Image1->OnClick = Bind(&TForm1::Image1Click);
    Image2->OnClick = Bind(&TForm1::Image2Click);
    Image3->OnClick = Bind(&TForm1::Image3Click);

    Image5 = Picture(this, "Image5", 571, 136, 19, 18, "sign-close");
    Image5->setToolTip(QStringLiteral("Закрыть"));
    Image5->OnClick = Bind(&TForm1::Image5Click);

    Image7 = Picture(this, "Image7", 572, 178, 15, 22, "sign-about");
    Image7->SetCenter(true);
    Image7->SetTransparent(true);
    Image7->setToolTip(QStringLiteral("О программе"));
    Image7->OnClick = Bind(&TForm1::Image7Click);

    Image8 = Picture(this, "Image8", 569, 155, 21, 23, "sign-minimise");
    Image8->SetCenter(true);
    Image8->SetTransparent(true);
    Image8->setToolTip(QStringLiteral("Свернуть"));
    Image8->OnClick = Bind(&TForm1::Image8Click);

    Label3 = OliveCaption(this, "Label3", 424, 208, 76, 13, QStringLiteral("Первым ходит:"));

    Image9 = Picture(this, "Image9", 420, 200, 86, 21, "button-cancel");
    Image9->SetAutoSize(true);
    Image9->SetTransparent(true);
    Image9->OnClick = Bind(&TForm1::Image9Click);

    QFont logoFont(QStringLiteral("Liberation Mono"));
    logoFont.setStyleHint(QFont::Monospace);
    logoFont.setPixelSize(48);
    logoFont.setBold(true);
    logo1 = Caption(this, "logo1", 96, 128, 174, 54, QStringLiteral("Pelgar"), logoFont, clGreen);
    logo2 = OliveCaption(this, "logo2", 152, 184, 54, 13, QStringLiteral("версия 1.1"));

    picinfo = LaterPicture(this, "picinfo", 80, 80, 287, 283, "about");
    picinfo->SetAutoSize(true);
    picinfo->SetTransparent(true);
    picinfo->hide();
    picinfo->OnClick = Bind(&TForm1::picinfoClick);

    Label6 = OliveCaption(this, "Label6", 376, 224, 32, 13, QStringLiteral("Label6"));
    // The window has no title bar to say whose move it is: this says it
    // under the side, while a round is played.
    TurnCaption = Caption(this, "TurnCaption", 376, 242, 150, 16, QString(), FaceFont(14, true), clLime);
    TurnCaption->hide();
    ScoreCaption = Caption(this, "ScoreCaption", 376, 206, 172, 14, QString(), FaceFont(11), clOlive, false);
    ScoreCaption->hide();

    // Windowed controls lie above every picture and caption of their parent.
    Edit2 = Field(this, "Edit2", 398, 92, QStringLiteral("127.0.0.1"));
    Edit2->OnChange = Bind(&TForm1::Edit2Change);
    Edit1 = Field(this, "Edit1", 398, 48, QString());
    Edit1->OnChange = Bind(&TForm1::Edit1Change);
    Edit1->SetAutoSelect(false);
    // What the peer shows of a name: typing stops there rather than the
    // name being cut on the way.
    Edit1->setMaxLength(int(MaxNameShown));
    for (EditBox *field : {Edit1, Edit2})
        field->OnEnter = Bind(&TForm1::FieldEnter);

    Memo1 = Log(this, "Memo1", 377, 280, 171, 57);
    Memo1->OnKeyPress = Bind(&TForm1::Memo1KeyPress);

    Panel1 = Named(new PanelControl(this), "Panel1");
    Panel1->move(30, 23);
    Image4 = LaterPicture(Panel1, "Image4", 0, 0, 330, 330, "board");
    Image4->SetAutoSize(true);
    Panel1->FitToChildren();
    Panel1->hide();

    Result = std::make_unique<ResultPanel>(this);
    Panel2 = Result->Panel2;
    Image6 = Result->Image6;
    picmessage = Result->picmessage;
    Label4 = Result->Label4;
    Label5 = Result->Label5;
    Memo2 = Result->Memo2;
    Label4->OnClick = Bind(&TForm1::Label4Click);
    Label4->OnMouseEnter = Bind(&TForm1::Label4MouseEnter);
    Label4->OnMouseLeave = Bind(&TForm1::Label4MouseLeave);
    Label5->OnClick = Bind(&TForm1::Label5Click);
    Label5->OnMouseEnter = Bind(&TForm1::Label5MouseEnter);
    Label5->OnMouseLeave = Bind(&TForm1::Label5MouseLeave);
    Result->BoardCaption->OnClick = Bind(&TForm1::BoardCaptionClick);
    Result->SaveCaption->OnClick = Bind(&TForm1::SaveCaptionClick);
    Result->BackCaption->OnClick = Bind(&TForm1::BackCaptionClick);

    for (QWidget *windowed : std::initializer_list<QWidget *>{Edit2, Edit1, Memo1, Panel1, Panel2})
        windowed->raise();

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Memo1);
    // The panels themselves take no focus; the result text in Panel2 does.
    setTabOrder(Memo1, Memo2);
    for (QWidget *panel : std::initializer_list<QWidget *>{Panel1, Panel2})
        panel->setFocusPolicy(Qt::NoFocus);
}
