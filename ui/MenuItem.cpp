/*
 * Turns the item's shortcut into an integer code: letters and digits keep their Qt key value, F1
 * to F24 count up from 0x70, and Shift, Ctrl and Alt add the high bits.
 */
#include "ui/MenuItem.h"

TMenuItem::TMenuItem(const QString& caption, QObject* parent)
    : QAction(caption, parent)
{
}

int TMenuItem::ShortCut() const
{
    if (shortcut().isEmpty())
        return 0;
    // Only the first chord of a multi-chord sequence counts.
    const QKeyCombination combination = shortcut()[0];
    const int key = combination.key();
    int code = 0;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        code = key; // the same numbers as the virtual-key codes
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        code = 0x70 + (key - Qt::Key_F1);
    else
        return 0;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ShiftModifier)
        code |= 0x2000;
    if (modifiers & Qt::ControlModifier)
        code |= 0x4000;
    if (modifiers & Qt::AltModifier)
        code |= 0x8000;
    return code;
}
