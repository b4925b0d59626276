/*
 * Opens the menu with its top-left corner at a screen point.
 */
#include "ui/PopupMenu.h"

TPopupMenu::TPopupMenu(QWidget* parent)
    : QMenu(parent)
{
}

void TPopupMenu::Popup(int X, int Y)
{
    popup(QPoint(X, Y));
}
