// TLabel: static text drawn on the window's surface. It takes no mouse input
// of its own (presses fall through to the window) and draws its lines from
// the top-left corner at the font's height apart; lines are separated by
// CR LF (a lone LF breaks as well). Text beyond the label's size is cut off.
#ifndef SONDRIX2_UI_LABEL_H
#define SONDRIX2_UI_LABEL_H

#include <QWidget>

class TLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)

public:
    explicit TLabel(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);

    // Fills the label with its background colour (palette Window) before the text.
    void setOpaque(bool on);
    // Pixels from one text line to the next; the font's height unless set.
    int lineHeight() const;
    void setLineHeight(int pixels);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
    bool m_opaque = false;
    int m_lineHeight = 0;
};

#endif // SONDRIX2_UI_LABEL_H
