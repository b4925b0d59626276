// InputBox: a modal dialog with a caption, a prompt and one line of text.
// Gives back the field's text on OK and the default text on Cancel.
#ifndef SONDRIX2_UI_INPUTBOX_H
#define SONDRIX2_UI_INPUTBOX_H

#include <QString>
#include <functional>

class QWidget;

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText, QWidget* parent = nullptr);

// The dialog as the window calls it; tests put a scripted answer in its place.
using TInputBoxFunc = std::function<QString(const QString& caption, const QString& prompt, const QString& defaultText)>;

#endif // SONDRIX2_UI_INPUTBOX_H
