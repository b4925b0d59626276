#include "ui/MenuItem.h"

TMenuItem::TMenuItem(const QString& caption, QObject* parent)
    : QAction(caption, parent)
{
}
