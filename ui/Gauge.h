// TGauge: a pie gauge. The teal sector grows clockwise from 12 o'clock with the
// percentage done, and the percentage is written on top by inverting whatever
// lies beneath it. Only a change of the percentage is repainted, at the next
// frame (FramePacer).
#ifndef SONDRIX2_UI_GAUGE_H
#define SONDRIX2_UI_GAUGE_H

#include <QImage>
#include <QWidget>

class TGauge : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE setMaxValue)
    Q_PROPERTY(int Progress READ Progress WRITE setProgress)
    Q_PROPERTY(int PercentDone READ PercentDone)

public:
    explicit TGauge(QWidget* parent = nullptr);

    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }
    int Progress() const { return m_progress; }
    void setMinValue(int value);
    void setMaxValue(int value);
    // Clamped into [MinValue, MaxValue].
    void setProgress(int value);
    // (Progress - MinValue) * 100 / (MaxValue - MinValue), truncated; 0 when the bounds are equal.
    int PercentDone() const;

    // The gauge as it is drawn, independent of any screen; at the screen's
    // scale or at the scale given.
    QImage render(qreal ratio = 0) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void percentMayHaveChanged(int before);
    // The black square with the empty dial, in pixels of the given scale.
    QImage dialPicture(qreal ratio) const;
    // The sector and the percentage, drawn onto a dial picture.
    void drawProgress(QImage& picture) const;

    QImage m_dial; // the last dial drawn, the same for every percentage
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
};

#endif // SONDRIX2_UI_GAUGE_H
