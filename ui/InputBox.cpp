/*
 * Wraps QInputDialog::getText; Cancel yields defaultText, so callers cannot tell it from an
 * unchanged OK.
 */
#include "ui/InputBox.h"

#include <QInputDialog>

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText, QWidget* parent)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? text : defaultText;
}
