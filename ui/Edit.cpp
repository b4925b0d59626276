#include "ui/Edit.h"

#include "ui/KeyboardFocus.h"

#include <QFocusEvent>
#include <QValidator>

namespace {

// Every change of the field's text passes the validator before anyone hears of
// it, and a validator may rewrite the text, so this is the one place that sees
// setText, paste, middle-click, drops and typing alike.
class SingleLineValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override
    {
        qsizetype lineEnd = 0;
        while (lineEnd < input.size() && input[lineEnd] != u'\r' && input[lineEnd] != u'\n')
            ++lineEnd;
        if (lineEnd == input.size())
            return Acceptable;
        // The field never holds a line break, so the first one is in the text just
        // inserted, which ends at the cursor; what follows the cursor was there before.
        const qsizetype insertedEnd = pos > lineEnd ? pos : input.size();
        input = input.left(lineEnd) + input.mid(insertedEnd);
        pos = int(lineEnd);
        return Acceptable;
    }
};

} // namespace

TEdit::TEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setValidator(new SingleLineValidator(this));
}

void TEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (SelectsAllOnFocus(event->reason()))
        selectAll();
}
