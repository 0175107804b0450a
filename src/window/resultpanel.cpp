#include "window/resultpanel.h"

#include "platform/controls.h"
#include "window/colours.h"
#include "window/fonts.h"
#include "window/widgets.h"

namespace {

// A caption that turns red under the pointer and back to its colour after.
void Hovered(LabelControl *caption, const QColor &color)
{
    caption->OnMouseEnter = [caption](QObject *) { caption->SetFontColor(clRed); };
    caption->OnMouseLeave = [caption, color](QObject *) { caption->SetFontColor(color); };
}

} // namespace

ResultPanel::ResultPanel(QWidget *window)
{
    Panel2 = Named(new PanelControl(window), "Panel2");
    Panel2->move(28, 23);
    // The result panel keeps the ordinary pointer.
    Panel2->setCursor(Qt::ArrowCursor);
    Image6 = Picture(Panel2, "Image6", 0, 0, 330, 330, nullptr);
    picmessage = LaterPicture(Panel2, "picmessage", 81, 25, 242, 248, "result-frame");
    picmessage->SetAutoSize(true);
    picmessage->SetTransparent(true);

    Label4 = Caption(Panel2, "Label4", 103, 232, 65, 38, QStringLiteral("Да"), FaceFont(16, true), clBlack, false);
    Label5 = Caption(Panel2, "Label5", 234, 232, 68, 39, QStringLiteral("Нет"), FaceFont(16, true), clBlack, false);
    // The frame's two top pipes mirror the bottom ones: the ways to the last
    // board lie there, a size smaller than the answers.
    BoardCaption
        = Caption(Panel2, "BoardCaption", 88, 30, 99, 25, QStringLiteral("Доска"), FaceFont(14, true), clBlack, false);
    SaveCaption = Caption(Panel2, "SaveCaption", 214, 30, 99, 25, QStringLiteral("Сохранить"), FaceFont(14, true),
                          clBlack, false);
    for (LabelControl *caption : {Label4, Label5, BoardCaption, SaveCaption})
        caption->setAlignment(Qt::AlignCenter);
    for (LabelControl *caption : {BoardCaption, SaveCaption}) {
        Hovered(caption, clBlack);
        // Only a round that ended has a board to show.
        caption->hide();
    }

    Memo2 = Log(Panel2, "Memo2", 110, 67, 182, 164);
    Memo2->setReadOnly(true);
    Panel2->FitToChildren();

    // Where the whose-move caption stands while a round is played: the two
    // are never shown together.
    BackCaption = Caption(window, "BackCaption", 376, 242, 150, 16, QStringLiteral("Вернуться к итогу"),
                          FaceFont(14, true), clLime);
    Hovered(BackCaption, clLime);
    BackCaption->hide();
}

void ResultPanel::SetResult(const QString &text, bool withBoard)
{
    Memo2->SetText(text);
    BoardCaption->setVisible(withBoard);
    SaveCaption->setVisible(withBoard);
}

void ResultPanel::Show()
{
    m_boardShown = false;
    BackCaption->hide();
    Panel2->move(30, 23);
    Panel2->show();
}

void ResultPanel::Hide()
{
    m_boardShown = false;
    Panel2->hide();
    BackCaption->hide();
}

void ResultPanel::ShowBoardInstead()
{
    m_boardShown = true;
    Panel2->hide();
    BackCaption->show();
}

void ResultPanel::Hover(LabelControl *answer, bool under)
{
    answer->SetFontColor(under ? clRed : clBlack);
}
