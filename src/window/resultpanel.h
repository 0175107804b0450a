#pragma once

// The result panel: a round's result with the question of another round and
// its yes and no, and the way to the round's last board: looking at it in
// the panel's stead, and saving its moves. It knows nothing of the game: its
// owner binds the captions' clicks and says what to show when.

#include <QString>

class LabelControl;
class LogBox;
class PanelControl;
class PictureControl;
class QWidget;

class ResultPanel
{
public:
    // Made on `window`, and hidden until a result is shown.
    explicit ResultPanel(QWidget *window);

    // Each control is named as its member.
    PanelControl *Panel2;       // the panel itself, over the board's place
    PictureControl *Image6;     // its background, a copy of the board picture
    PictureControl *picmessage; // the frame: a black screen in metal pipes
    LabelControl *Label4;       // "Да" on the bottom left pipe
    LabelControl *Label5;       // "Нет" on the bottom right pipe
    LabelControl *BoardCaption; // "Доска" on the top left pipe: the last board instead
    LabelControl *SaveCaption;  // "Сохранить" on the top right pipe: the moves to a file
    LogBox *Memo2;              // the result and the question, on the screen
    // "Вернуться к итогу" on the window beside the board, while the board is
    // looked at: the panel again.
    LabelControl *BackCaption;

    // The result's text; `withBoard`: there is a last board to look at and save.
    void SetResult(const QString &text, bool withBoard);
    // Over the board's place.
    void Show();
    // Neither the panel nor the way back to it.
    void Hide();
    // The panel gives way to the last board, and the way back shows.
    void ShowBoardInstead();
    // Whether the last board is looked at in the panel's stead.
    bool BoardShown() const { return m_boardShown; }

    // An answer under the pointer turns red, and black again when it leaves.
    static void Hover(LabelControl *answer, bool under);

private:
    bool m_boardShown = false;
};
