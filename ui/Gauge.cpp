#include "ui/Gauge.h"

#include "ui/FramePacer.h"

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
    const int percent = PercentDone();
    m_min = value;
    if (m_progress < m_min)
        m_progress = m_min;
    percentMayHaveChanged(percent);
}

void TGauge::setMaxValue(int value)
{
    if (value == m_max)
        return;
    const int percent = PercentDone();
    m_max = value;
    if (m_progress > m_max)
        m_progress = m_max;
    percentMayHaveChanged(percent);
}

void TGauge::setProgress(int value)
{
    // Clamp without std::clamp: the bounds may be given in the wrong order.
    const int clamped = std::max(m_min, std::min(value, m_max));
    if (clamped == m_progress)
        return;
    const int percent = PercentDone();
    m_progress = clamped;
    percentMayHaveChanged(percent);
}

void TGauge::percentMayHaveChanged(int before)
{
    // The picture shows the percentage alone: most steps of a long run leave it as it is.
    if (PercentDone() != before)
        FramePacer::requestUpdate(this);
}

int TGauge::PercentDone() const
{
    const qint64 span = qint64(m_max) - m_min;
    if (span == 0)
        return 0;
    return static_cast<int>((qint64(m_progress) - m_min) * 100 / span);
}

QImage TGauge::dialPicture(qreal ratio) const
{
    // Drawn in the screen's own pixels, so that a scaled screen shows it sharp.
    QImage picture(size() * ratio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setPen(teal);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRect(0, 0, width() - 1, height() - 1));
    return picture;
}

void TGauge::drawProgress(QImage& picture) const
{
    if (picture.isNull())
        return;
    QPainter painter(&picture);
    const int percent = PercentDone();
    if (percent > 0) {
        painter.setPen(teal);
        painter.setBrush(teal);
        // Angles in sixteenths of a degree from 3 o'clock, counter-clockwise:
        // start at 12 o'clock and run clockwise.
        painter.drawPie(QRect(0, 0, width() - 1, height() - 1), 90 * 16, -percent * 36 * 16 / 10);
    }
    // The text inverts the pixels beneath it; a clean inversion needs solid pixels.
    QFont solid = font();
    solid.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(solid);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, QString::number(percent) + QLatin1Char('%'));
}

QImage TGauge::render(qreal ratio) const
{
    QImage picture = dialPicture(ratio > 0 ? ratio : devicePixelRatioF());
    drawProgress(picture);
    return picture;
}

void TGauge::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    if (m_dial.size() != size() * ratio || m_dial.devicePixelRatio() != ratio)
        m_dial = dialPicture(ratio);
    QImage picture = m_dial;
    drawProgress(picture);
    QPainter(this).drawImage(0, 0, picture);
}
