#include "ui/Edit.h"

TEdit::TEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
}
