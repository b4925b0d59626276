// TPopupMenu: the window's popup menu; opens with its top-left corner at a
// screen point.
#ifndef SONDRIX2_UI_POPUPMENU_H
#define SONDRIX2_UI_POPUPMENU_H

#include <QMenu>

class TPopupMenu : public QMenu
{
    Q_OBJECT

public:
    explicit TPopupMenu(QWidget* parent = nullptr);

    void Popup(int X, int Y);
};

#endif // SONDRIX2_UI_POPUPMENU_H
