#include "ui/Label.h"

#include <QPainter>
#include <QRegularExpression>

TLabel::TLabel(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_caption(caption)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TLabel::setCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void TLabel::setOpaque(bool on)
{
    m_opaque = on;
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
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n"));
    const QStringList lines = m_caption.split(lineBreak);
    const int step = lineHeight();
    const int ascent = fontMetrics().ascent();
    for (int i = 0; i < lines.size() && i * step < height(); ++i)
        painter.drawText(0, i * step + ascent, lines.at(i));
}
