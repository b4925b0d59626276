// TGauge: a pie gauge. The teal sector grows clockwise from 12 o'clock with the
// percentage done, and the percentage is written on top by inverting whatever
// lies beneath it. Only a change of the percentage is repainted, paced to the
// frame rate (FramePacer), and only where the picture changed.
#ifndef SONDRIX2_UI_GAUGE_H
#define SONDRIX2_UI_GAUGE_H

#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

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
    // Check of the kept text masks: every picture then gets its text drawn.
    static void setDirectText(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void percentMayHaveChanged(int before);
    // An undrawn picture of the gauge in the screen's pixels.
    QImage blankPicture() const;
    QImage blankPicture(qreal ratio) const;
    // Draws the gauge as it is now into image, made by blankPicture.
    void drawPicture(QImage& image) const;
    // m_picture shows the gauge as it is now.
    bool pictureIsCurrent() const;
    void takePicture();
    // At a frame: takes the new picture and repaints the pixels that changed.
    void refreshPicture();

    QImage m_picture; // as on the screen, or about to be
    QImage m_spare; // the next picture is drawn here
    int m_picturePercent = -1;
    QFont m_pictureFont;
    struct DialPixel
    {
        int x;
        int y;
        QRgb value;
    };
    // The picture at 0% without its text: black but for these pixels.
    mutable std::vector<DialPixel> m_dial;
    mutable QRgb m_dialBlack = 0;
    mutable QSize m_dialSize;
    mutable qreal m_dialRatio = 0;
    struct TextPixel
    {
        int x;
        int y;
        QRgb flip; // xor-ed into the pixel
    };
    struct TextMask
    {
        std::vector<TextPixel> pixels; // from the centre of the box
        bool whole = false; // shared by boxes of one evenness
        // Where a box's centre lies, in pixels of the picture; 0 for a mask of one size.
        int centreX(int width, qreal ratio) const;
        int centreY(int height, qreal ratio) const;
    };
    // The pixels the text inverts, centred in a box of size at screen scale ratio.
    const TextMask& textMask(const QString& text, QSize size, qreal ratio) const;
    static void drawText(QImage& image, const QRect& box, const QFont& font, const QString& text);
    static bool s_directText;

    mutable QFont m_textFont; // the widget's font, drawn without smoothing
    mutable QString m_textFontKey; // its key, for the kept masks
    mutable std::optional<QFont> m_textFontOf; // the widget's font m_textFont was made from
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
};

#endif // SONDRIX2_UI_GAUGE_H
