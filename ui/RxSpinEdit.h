// TRxSpinEdit: the whole-number spin field for the host count. Typing accepts
// digits, "+" and "-" only; the up and down buttons and arrow keys step by one
// within the range; a number outside the range is brought to the nearer bound
// when the field loses the focus. Value is the number in the text, or
// MinValue when the text holds no whole number. The keyboard or the window's
// activation bringing it the focus selects its whole text (ui/KeyboardFocus.h).
#ifndef SONDRIX2_UI_RXSPINEDIT_H
#define SONDRIX2_UI_RXSPINEDIT_H

#include <QAbstractSpinBox>

class TRxSpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE setValue)

public:
    explicit TRxSpinEdit(QWidget* parent = nullptr);

    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }
    void setRange(int minValue, int maxValue);

    double Value() const;
    // Brought into [MinValue, MaxValue] and rounded to a whole number.
    void setValue(double value);

    QValidator::State validate(QString& input, int& pos) const override;
    void stepBy(int steps) override;

signals:
    // A typed character was refused (and the bell rung).
    void refused();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    static bool allowedCharacter(QChar c);
    bool wholeNumber(qint64* number) const;

    int m_min = 1;
    int m_max = 255;
};

#endif // SONDRIX2_UI_RXSPINEDIT_H
