// TLabel: static text drawn on the window's surface. It takes no mouse input
// of its own (presses fall through to the window) and draws its lines from
// the top-left corner at the font's height apart; lines are separated by
// CR LF (a lone LF breaks as well). Text beyond the label's size is cut off.
//
// A label whose text changes often (the log) may be given a caption source
// instead of a caption: the text is then built by the source when it is first
// read or drawn, not at every change. Repaints are paced to the frame rate
// (FramePacer).
#ifndef SONDRIX2_UI_LABEL_H
#define SONDRIX2_UI_LABEL_H

#include <QList>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class TPlainText;

class TLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)

public:
    explicit TLabel(const QString& caption, QWidget* parent = nullptr);

    // The caption; a pending caption source is run first.
    QString Caption() const;
    void setCaption(const QString& caption);
    // The caption becomes what source() gives back when the caption is next
    // read or drawn. The source must give what it would have given now: its
    // owner calls Caption() before anything the source reads changes otherwise.
    void setCaptionSource(std::function<QString()> source);
    // A caption source is waiting to be run.
    bool captionPending() const { return static_cast<bool>(m_source); }

    // Fills the label with its background colour (palette Window) before the text.
    void setOpaque(bool on);
    // Pixels from one text line to the next; the font's height unless set.
    int lineHeight() const;
    void setLineHeight(int pixels);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // At a frame: the label is brought to its caption.
    void refreshFrame();
    // The text of each line, CR LF or a lone LF ending a line.
    static QList<QStringView> rowsOf(const QString& text);
    // Rows that reach into the label.
    int rowsShown() const;

    mutable QString m_caption;
    QString m_shown; // the text the label's pixels show, or are about to
    std::optional<QFont> m_plainFont; // the font m_plain was looked up for
    const TPlainText* m_plain = nullptr; // its glyphs, where it passed the checks
    mutable std::function<QString()> m_source;
    bool m_opaque = false;
    int m_lineHeight = 0;
};

#endif // SONDRIX2_UI_LABEL_H
