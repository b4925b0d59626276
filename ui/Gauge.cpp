#include "ui/Gauge.h"

#include "ui/FramePacer.h"

#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {
const QColor teal(0, 128, 128);

// Calls found(x, y, value) for each pixel of image that is not background.
template <typename Found>
void eachPixelOtherThan(const QImage& image, QRgb background, Found found)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != background)
                found(x, y, row[x]);
        }
    }
}
}

bool TGauge::s_directText = false;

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
        FramePacer::requestUpdate(this, [this] { refreshPicture(); });
}

QImage TGauge::blankPicture() const
{
    // Drawn in the screen's own pixels, so that a scaled screen shows it sharp.
    return blankPicture(devicePixelRatioF());
}

QImage TGauge::blankPicture(qreal ratio) const
{
    QImage image(size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    return image;
}

bool TGauge::pictureIsCurrent() const
{
    return !m_picture.isNull() && m_picture.size() == size() * devicePixelRatioF()
        && m_picture.devicePixelRatio() == devicePixelRatioF() && m_picturePercent == PercentDone()
        && m_pictureFont == font();
}

void TGauge::takePicture()
{
    // Drawn into the spare picture, which then changes place with the shown
    // one: no picture is allocated per frame.
    if (m_spare.size() != size() * devicePixelRatioF() || m_spare.devicePixelRatio() != devicePixelRatioF())
        m_spare = blankPicture();
    drawPicture(m_spare);
    std::swap(m_picture, m_spare);
    m_picturePercent = PercentDone();
    m_pictureFont = font();
}

void TGauge::refreshPicture()
{
    if (pictureIsCurrent())
        return;
    const QSize before = m_picture.size();
    const qreal ratioBefore = m_picture.devicePixelRatio();
    takePicture();
    if (before != m_picture.size() || ratioBefore != m_picture.devicePixelRatio()) {
        update();
        return;
    }
    // From one percent to the next only a thin sector and the text change:
    // only they are drawn again and sent to the screen. m_spare holds the
    // picture shown until now.
    const int width = m_picture.width();
    const auto rowBytes = static_cast<size_t>(width) * sizeof(quint32);
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = 0; y < m_picture.height(); ++y) {
        const auto* a = reinterpret_cast<const quint32*>(m_spare.constScanLine(y));
        const auto* b = reinterpret_cast<const quint32*>(m_picture.constScanLine(y));
        if (std::memcmp(a, b, rowBytes) == 0)
            continue;
        int first = 0;
        while (a[first] == b[first])
            ++first;
        int last = width - 1;
        while (a[last] == b[last])
            --last;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return;
    // From the picture's pixels to the widget's, rounded outward.
    const qreal ratio = m_picture.devicePixelRatio();
    const int x0 = static_cast<int>(std::floor(left / ratio));
    const int y0 = static_cast<int>(std::floor(top / ratio));
    const int x1 = static_cast<int>(std::ceil((right + 1) / ratio));
    const int y1 = static_cast<int>(std::ceil((bottom + 1) / ratio));
    update(QRect(x0, y0, x1 - x0, y1 - y0));
}

int TGauge::PercentDone() const
{
    const qint64 span = qint64(m_max) - m_min;
    if (span == 0)
        return 0;
    return static_cast<int>((qint64(m_progress) - m_min) * 100 / span);
}

QImage TGauge::render(qreal ratio) const
{
    QImage image = ratio > 0 ? blankPicture(ratio) : blankPicture();
    drawPicture(image);
    return image;
}

void TGauge::drawPicture(QImage& image) const
{
    if (image.isNull())
        return;
    // The black square with the empty dial is the same in every picture of a
    // given size: the dial's pixels are taken from one drawing and set again.
    if (m_dialSize != image.size() || m_dialRatio != image.devicePixelRatio()) {
        QImage dial = image.copy();
        dial.fill(Qt::black);
        QPainter painter(&dial);
        painter.setPen(teal);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRect(0, 0, width() - 1, height() - 1));
        painter.end();
        const QRgb black = dial.pixel(0, 0);
        m_dial.clear();
        eachPixelOtherThan(dial, black, [this](int x, int y, QRgb value) { m_dial.push_back({ x, y, value }); });
        m_dialBlack = black;
        m_dialSize = image.size();
        m_dialRatio = image.devicePixelRatio();
    }
    Q_ASSERT(image.format() == QImage::Format_RGB32);
    image.fill(m_dialBlack);
    for (const DialPixel& pixel : m_dial)
        reinterpret_cast<QRgb*>(image.scanLine(pixel.y))[pixel.x] = pixel.value;
    const int percent = PercentDone();
    if (percent > 0) {
        QPainter painter(&image);
        const QRect box(0, 0, width() - 1, height() - 1);
        painter.setPen(teal);
        painter.setBrush(teal);
        // Angles in sixteenths of a degree from 3 o'clock, counter-clockwise:
        // start at 12 o'clock and run clockwise.
        painter.drawPie(box, 90 * 16, -percent * 36 * 16 / 10);
    }
    // Kept between pictures: the font's engine and its glyphs stay at hand.
    if (!m_textFontOf || *m_textFontOf != font()) {
        m_textFontOf = font();
        m_textFont = font();
        m_textFont.setStyleStrategy(QFont::NoAntialias); // a clean inversion needs solid pixels
        m_textFontKey = m_textFont.key();
    }
    const QString text = QString::number(percent) + QLatin1Char('%');
    if (s_directText) {
        drawText(image, rect(), m_textFont, text);
        return;
    }
    // The text inverts the pixels of its mask, as drawing it would.
    const TextMask& mask = textMask(text, size(), image.devicePixelRatio());
    const int x0 = mask.centreX(size().width(), image.devicePixelRatio());
    const int y0 = mask.centreY(size().height(), image.devicePixelRatio());
    for (const TextPixel& pixel : mask.pixels) {
        const int x = x0 + pixel.x;
        const int y = y0 + pixel.y;
        if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] ^= pixel.flip;
    }
}

void TGauge::drawText(QImage& image, const QRect& box, const QFont& font, const QString& text)
{
    QPainter painter(&image);
    painter.setFont(font);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

// The percentage is written by inverting what lies beneath it, so its pixels
// do not depend on the picture: they are taken once per text, font and screen
// scale, from the text drawn on black, and kept for every later picture. A
// text centred in a box moves by whole pixels with the box's centre, so both
// gauges share a mask where their sizes have the same evenness and the scale
// is whole; otherwise a mask serves one size alone.
const TGauge::TextMask& TGauge::textMask(const QString& text, QSize size, qreal ratio) const
{
    static QHash<QString, TextMask> masks;
    const bool whole = ratio == std::floor(ratio) && ratio >= 1;
    const QSize keyed = whole ? QSize(size.width() & 1, size.height() & 1) : size;
    // The scale in 1/1024ths: formatting a floating-point number costs more than the lookup.
    const QString key = m_textFontKey + QLatin1Char('|') + QString::number(qRound64(ratio * 1024)) + QLatin1Char('|')
        + QString::number(keyed.width()) + QLatin1Char('x') + QString::number(keyed.height()) + QLatin1Char('|') + text;
    if (const auto found = masks.constFind(key); found != masks.constEnd())
        return *found;

    // A box with room for the whole text, of the same evenness as the gauge,
    // and little more: every pixel of it is looked at.
    QSize box = size;
    if (whole) {
        const QFontMetrics metrics(m_textFont);
        const int slack = metrics.height();
        box = QSize(metrics.maxWidth() * static_cast<int>(text.size()) + 2 * slack, 3 * slack);
        box += QSize((box.width() ^ keyed.width()) & 1, (box.height() ^ keyed.height()) & 1);
    }
    static QImage scratch;
    if (scratch.size() != box * ratio || scratch.devicePixelRatio() != ratio) {
        scratch = QImage(box * ratio, QImage::Format_RGB32);
        scratch.setDevicePixelRatio(ratio);
    }
    scratch.fill(Qt::black);
    const QRgb black = reinterpret_cast<const QRgb*>(scratch.constScanLine(0))[0];
    drawText(scratch, QRect(QPoint(0, 0), box), m_textFont, text);

    TextMask mask;
    mask.whole = whole;
    const int originX = mask.centreX(box.width(), ratio);
    const int originY = mask.centreY(box.height(), ratio);
    eachPixelOtherThan(scratch, black, [&](int x, int y, QRgb value) {
        mask.pixels.push_back({ x - originX, y - originY, value ^ black });
    });
    return *masks.insert(key, std::move(mask));
}

int TGauge::TextMask::centreX(int width, qreal ratio) const
{
    return whole ? static_cast<int>(ratio) * (width / 2) : 0;
}

int TGauge::TextMask::centreY(int height, qreal ratio) const
{
    return whole ? static_cast<int>(ratio) * (height / 2) : 0;
}

void TGauge::setDirectText(bool on)
{
    s_directText = on;
}

void TGauge::paintEvent(QPaintEvent* event)
{
    // A part is drawn from the picture the rest of the screen shows; the new
    // picture comes with its frame (refreshPicture).
    if (m_picture.isNull() || (!pictureIsCurrent() && event->rect().contains(rect())))
        takePicture();
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}
