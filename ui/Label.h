// TLabel: static text drawn on the window's surface. It takes no mouse input
// of its own (presses fall through to the window) and draws its lines from
// the top-left corner at the font's height apart; lines are separated by
// CR LF (a lone LF breaks as well). Text beyond the label's size is cut off.
//
// Repaints wait for the next frame (FramePacer), and only the rows from the
// first one that changed are drawn again: a growing log leaves its older rows
// as they are.
#ifndef SONDRIX2_UI_LABEL_H
#define SONDRIX2_UI_LABEL_H

#include <QList>
#include <QStringView>
#include <QWidget>

#include <optional>

class TPlainText;

class TLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)

public:
    explicit TLabel(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    // The caption whose pixels are on the screen: until the next frame has
    // been drawn, an older caption than Caption().
    QString screenCaption() const { return m_painted; }

    // Fills the label with its background colour (palette Window) before the text.
    void setOpaque(bool on);
    // Pixels from one text line to the next; the font's height unless set.
    int lineHeight() const;
    void setLineHeight(int pixels);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // At a frame: the rows that changed since the last frame are drawn again.
    void refreshFrame();
    // The text of each line, CR LF or a lone LF ending a line.
    static QList<QStringView> rowsOf(const QString& text);

    QString m_caption;
    QString m_shown; // the caption the next paint draws
    QString m_painted; // the caption the last paint drew
    bool m_opaque = false;
    int m_lineHeight = 0;
    std::optional<QFont> m_plainFont; // the font m_plain was looked up for
    const TPlainText* m_plain = nullptr; // its glyphs, where it passed the checks
};

#endif // SONDRIX2_UI_LABEL_H
