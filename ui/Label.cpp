#include "ui/Label.h"

#include "ui/FramePacer.h"
#include "ui/PlainText.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

TLabel::TLabel(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_caption(caption)
    , m_shown(caption)
    , m_painted(caption)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TLabel::setCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    FramePacer::requestUpdate(this, [this] { refreshFrame(); });
}

QList<QStringView> TLabel::rowsOf(const QString& text)
{
    // Lines end at CR LF or at a lone LF.
    QList<QStringView> rows;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = text.indexOf(u'\n', start);
        qsizetype end = lf < 0 ? text.size() : lf;
        if (lf > start && text.at(lf - 1) == u'\r')
            --end;
        rows.append(QStringView(text).sliced(start, end - start));
        if (lf < 0)
            return rows;
        start = lf + 1;
    }
}

void TLabel::refreshFrame()
{
    if (m_caption == m_shown)
        return;
    const QString before = std::exchange(m_shown, m_caption);
    const int step = lineHeight();
    if (!isVisible() || step <= 0) {
        // Nothing of it is on the screen.
        m_painted = m_shown;
        update();
        return;
    }
    // Drawn again from the row above the first that changed: a glyph may
    // reach into the rows beside its own.
    const QList<QStringView> rowsBefore = rowsOf(before);
    const QList<QStringView> rowsAfter = rowsOf(m_shown);
    const int rows = (height() + step - 1) / step;
    int same = 0;
    while (same < rows && same < rowsBefore.size() && same < rowsAfter.size() && rowsBefore[same] == rowsAfter[same])
        ++same;
    const int top = std::max(0, same - 1) * step;
    update(QRect(0, top, width(), height() - top));
}

void TLabel::setOpaque(bool on)
{
    m_opaque = on;
    // An opaque label covers every pixel itself: nothing beneath it needs drawing.
    setAttribute(Qt::WA_OpaquePaintEvent, on);
    update();
}

int TLabel::lineHeight() const
{
    return m_lineHeight > 0 ? m_lineHeight : fontMetrics().height();
}

void TLabel::setLineHeight(int pixels)
{
    m_lineHeight = pixels;
    update();
}

void TLabel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_opaque)
        painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const int step = lineHeight();
    const int ascent = fontMetrics().ascent();
    const QList<QStringView> rows = rowsOf(m_shown);
    if (!m_plainFont || *m_plainFont != font()) {
        m_plainFont = font();
        m_plain = TPlainText::forFont(font());
    }
    // Only rows that reach into the label and near the part repainted are drawn.
    for (int row = 0; row < rows.size() && row * step < height(); ++row) {
        if (rows[row].isEmpty() || !event->region().intersects(QRect(0, (row - 1) * step, width(), 3 * step)))
            continue;
        const QPointF origin(0, row * step + ascent);
        if (!m_plain || !m_plain->draw(painter, origin, rows[row]))
            painter.drawText(origin, rows[row].toString());
    }
    m_painted = m_shown;
}
