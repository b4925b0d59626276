/*
 * A spin field that keeps its number only as text: Value parses it on every call, while setValue
 * and stepping rewrite it clamped and rounded. Typing is filtered character by character in
 * keyPressEvent and validate, and the range is enforced only when writing or on focus loss.
 */
#include "ui/RxSpinEdit.h"

#include "ui/KeyboardFocus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <cmath>

TRxSpinEdit::TRxSpinEdit(QWidget* parent)
    : QAbstractSpinBox(parent)
{
    setFrame(false);
    setAccelerated(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // Starts by showing the maximum, 255 by default, so Value reads 255 until something changes
    // it.
    lineEdit()->setText(QString::number(m_max));
}

// The current text is left alone here; it is brought inside the new range only by stepping or by
// leaving the field.
void TRxSpinEdit::setRange(int minValue, int maxValue)
{
    Q_ASSERT(minValue <= maxValue);
    m_min = minValue;
    m_max = maxValue;
}

bool TRxSpinEdit::allowedCharacter(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-');
}

bool TRxSpinEdit::wholeNumber(qint64* number) const
{
    bool ok = false;
    const qint64 n = text().toLongLong(&ok);
    if (ok && number)
        *number = n;
    return ok;
}

double TRxSpinEdit::Value() const
{
    qint64 n = 0;
    // Empty text or a lone sign does not parse, so Value falls back to the minimum.
    return wholeNumber(&n) ? double(n) : double(m_min);
}

void TRxSpinEdit::setValue(double value)
{
    double v = std::isnan(value) ? m_min : value;
    // For example, with range 1..255, 3.5 rounds to 4, 300 becomes 255 and NaN becomes 1.
    v = std::round(std::min(std::max(v, double(m_min)), double(m_max)));
    lineEdit()->setText(QString::number(qint64(v)));
}

QValidator::State TRxSpinEdit::validate(QString& input, int&) const
{
    // Only the characters are checked, so text such as "--" is acceptable and reads as the
    // minimum.
    for (const QChar c : input) {
        if (!allowedCharacter(c))
            return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

void TRxSpinEdit::stepBy(int steps)
{
    setValue(Value() + steps);
    selectAll();
}

QAbstractSpinBox::StepEnabled TRxSpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    // A number out of range steps back into it either way.
    const double v = Value();
    // With empty text Value is the minimum, so stepping down is disabled.
    if (v != m_max)
        enabled |= StepUpEnabled;
    if (v != m_min)
        enabled |= StepDownEnabled;
    return enabled;
}

void TRxSpinEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Keys with Ctrl, Alt or Meta, and non-printing keys such as Backspace, pass through
    // untouched.
    if (!command && typed.size() == 1 && typed.at(0).isPrint() && !allowedCharacter(typed.at(0))) {
        QApplication::beep();
        emit refused();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TRxSpinEdit::focusInEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusInEvent(event);
    if (SelectsAllOnFocus(event->reason()))
        selectAll();
}

void TRxSpinEdit::focusOutEvent(QFocusEvent* event)
{
    qint64 n = 0;
    // Text that is not a number stays as typed; for example, 0 with minimum 1 becomes 1.
    if (wholeNumber(&n) && (n < m_min || n > m_max))
        lineEdit()->setText(QString::number(n < m_min ? m_min : m_max));
    QAbstractSpinBox::focusOutEvent(event);
}
