// TsuiImageButton: a flat push button without pictures or theme. Black face,
// caption centred in the button's own font, shifted one pixel while pressed,
// grey over a white copy while disabled; no focus rectangle, no hover look.
// A change of enabled state shows at the next frame (FramePacer), together
// with the log's and the gauges' changes of the same moment.
#ifndef SONDRIX2_UI_IMAGEBUTTON_H
#define SONDRIX2_UI_IMAGEBUTTON_H

#include <QAbstractButton>

class TsuiImageButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)

public:
    explicit TsuiImageButton(const QString& caption, QWidget* parent = nullptr);

    // Draws a small downward-pointing triangle instead of the caption (the
    // menu button, whose caption is a symbol-font glyph).
    void setDownArrowGlyph(bool on);
    bool downArrowGlyph() const { return m_downArrow; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void drawCaption(QPainter& painter, const QRect& area, const QColor& colour) const;

    bool m_downArrow = false;
    bool m_lookEnabled = true; // the enabled state the button is drawn in
};

#endif // SONDRIX2_UI_IMAGEBUTTON_H
