#include "ui/Gauge.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace {
const QColor teal(0, 128, 128);
}

TGauge::TGauge(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::setMinValue(int value)
{
    if (value == m_min)
        return;
    m_min = value;
    if (m_progress < m_min)
        m_progress = m_min;
    update();
}

void TGauge::setMaxValue(int value)
{
    if (value == m_max)
        return;
    m_max = value;
    if (m_progress > m_max)
        m_progress = m_max;
    update();
}

void TGauge::setProgress(int value)
{
    // Clamp without std::clamp: the bounds may be given in the wrong order.
    const int clamped = std::max(m_min, std::min(value, m_max));
    if (clamped == m_progress)
        return;
    m_progress = clamped;
    update();
}

int TGauge::PercentDone() const
{
    const qint64 span = qint64(m_max) - m_min;
    if (span == 0)
        return 0;
    return static_cast<int>((qint64(m_progress) - m_min) * 100 / span);
}

QImage TGauge::render() const
{
    // Drawn in the screen's own pixels, so that a scaled screen shows it sharp.
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    QPainter painter(&image);
    const QRect box(0, 0, width() - 1, height() - 1);
    painter.setPen(teal);
    painter.setBrush(Qt::black);
    painter.drawEllipse(box);
    const int percent = PercentDone();
    if (percent > 0) {
        painter.setBrush(teal);
        // Angles in sixteenths of a degree from 3 o'clock, counter-clockwise:
        // start at 12 o'clock and run clockwise.
        painter.drawPie(box, 90 * 16, -percent * 36 * 16 / 10);
    }
    QFont textFont = font();
    textFont.setStyleStrategy(QFont::NoAntialias); // a clean inversion needs solid pixels
    painter.setFont(textFont);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, QString::number(percent) + QLatin1Char('%'));
    return image;
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, render());
}
