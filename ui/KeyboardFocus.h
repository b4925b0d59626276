// How the one-line fields take the focus: like the original platform's edit
// controls, they select their whole text when the focus arrives from the
// keyboard (Tab, Shift+Tab, a shortcut) or with the window's activation, so
// that the first keystroke replaces it. A mouse click places the cursor.
#ifndef SONDRIX2_UI_KEYBOARDFOCUS_H
#define SONDRIX2_UI_KEYBOARDFOCUS_H

#include <Qt>

inline bool SelectsAllOnFocus(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::ActiveWindowFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    default:
        return false;
    }
}

#endif // SONDRIX2_UI_KEYBOARDFOCUS_H
