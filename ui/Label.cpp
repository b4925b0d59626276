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
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString TLabel::Caption() const
{
    if (m_source)
        m_caption = std::exchange(m_source, nullptr)();
    return m_caption;
}

void TLabel::setCaption(const QString& caption)
{
    if (!m_source && caption == m_caption)
        return;
    m_source = nullptr;
    m_caption = caption;
    FramePacer::requestUpdate(this, [this] { refreshFrame(); });
}

void TLabel::setCaptionSource(std::function<QString()> source)
{
    m_source = std::move(source);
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

int TLabel::rowsShown() const
{
    const int step = lineHeight();
    return step > 0 ? (height() + step - 1) / step : 0;
}

void TLabel::refreshFrame()
{
    const QString next = Caption();
    if (next == m_shown)
        return;
    // A log grows by whole lines, and once full moves up by whole lines: the
    // rows that stay, and their neighbours above and below, are the same
    // pixels as before, or k rows higher. They stay or are moved on the
    // screen; only the rows that change are drawn. Rows beside a changed row
    // are drawn as well, since a glyph may reach into the rows beside its own.
    const int step = lineHeight();
    const int rows = rowsShown();
    const QString shown = std::exchange(m_shown, next);
    const QList<QStringView> before = rowsOf(shown);
    const QList<QStringView> after = rowsOf(next);
    if (!isVisible() || step <= 0) {
        update();
        return;
    }
    const auto row = [](const QList<QStringView>& list, int i) { return i < list.size() ? list[i] : QStringView(); };
    // Grown: the rows from the first that changed are drawn.
    int same = 0;
    while (same < rows && row(after, same) == row(before, same))
        ++same;
    // Moved up by k rows: every row but the first that stays is row i + k of before.
    int shift = 0;
    for (int k = 1; k + 3 < rows && shift == 0 && m_opaque; ++k) {
        bool moved = true;
        for (int i = 1; i < rows - k && moved; ++i)
            moved = row(after, i) == row(before, i + k);
        if (moved)
            shift = k;
    }
    const auto updateFromRow = [this, step](int first) {
        const int top = std::max(0, first) * step;
        update(QRect(0, top, width(), height() - top));
    };
    if (shift > 0 && rows - shift - 1 > same) {
        // Rows 0 and 1 have new neighbours, as does the last row that stays.
        scroll(0, -shift * step, QRect(0, step, width(), height() - step));
        update(QRect(0, 0, width(), 2 * step));
        updateFromRow(rows - shift - 1);
    } else {
        updateFromRow(same - 1);
    }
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
    // Drawn from the text the rest of the label shows, also where the caption
    // has changed since: the new text comes with its frame (refreshFrame).
    const QRegion& region = event->region();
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
    // Only rows that reach into the label and into the part repainted (a
    // glyph may reach into the rows beside its own) are drawn.
    for (int row = 0; row < rows.size() && row * step < height(); ++row) {
        if (rows[row].isEmpty() || !region.intersects(QRect(0, (row - 1) * step, width(), 3 * step)))
            continue;
        const QPointF origin(0, row * step + ascent);
        if (!m_plain || !m_plain->draw(painter, origin, rows[row]))
            painter.drawText(origin, rows[row].toString());
    }
}
