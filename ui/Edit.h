// TEdit: the borderless one-line address field, with the Text property the
// settings store reads and writes. Like a single-line edit control, it keeps
// inserted text (typed, pasted, dropped or set) only up to its first CR or LF,
// and selects its whole text when the keyboard or the window's activation
// brings it the focus (ui/KeyboardFocus.h).
#ifndef SONDRIX2_UI_EDIT_H
#define SONDRIX2_UI_EDIT_H

#include <QLineEdit>

class TEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)

public:
    explicit TEdit(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
};

#endif // SONDRIX2_UI_EDIT_H
