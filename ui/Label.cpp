#include "ui/Label.h"

#include "ui/FramePacer.h"

#include <QPainter>

#include <utility>

TLabel::TLabel(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_caption(caption)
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
    FramePacer::requestUpdate(this);
}

void TLabel::setCaptionSource(std::function<QString()> source)
{
    m_source = std::move(source);
    FramePacer::requestUpdate(this);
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

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_opaque)
        painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QString caption = Caption();
    const int step = lineHeight();
    const int ascent = fontMetrics().ascent();
    // Lines end at CR LF or at a lone LF; only those that reach into the label are drawn.
    qsizetype start = 0;
    for (int row = 0; row * step < height(); ++row) {
        const qsizetype lf = caption.indexOf(u'\n', start);
        qsizetype end = lf < 0 ? caption.size() : lf;
        if (lf > start && caption.at(lf - 1) == u'\r')
            --end;
        if (end > start)
            painter.drawText(0, row * step + ascent, caption.sliced(start, end - start));
        if (lf < 0)
            break;
        start = lf + 1;
    }
}
