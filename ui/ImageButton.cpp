/*
 * Paints a flat button and adjusts its focus, its Enter key and its enabled look. The drawn state
 * m_lookEnabled can lag isEnabled(): while hidden it follows at once, while visible it changes
 * only in the FramePacer refresh, so paintEvent keeps the old look until the next frame.
 */
#include "ui/ImageButton.h"

#include "ui/FramePacer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

TsuiImageButton::TsuiImageButton(const QString& caption, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(caption);
    // Focus comes from Tab or from a left press only (see mousePressEvent).
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, false);
}

void TsuiImageButton::setDownArrowGlyph(bool on)
{
    m_downArrow = on;
    update();
}

QSize TsuiImageButton::sizeHint() const
{
    // Caption size plus 8 by 4 pixels: a 40x13 caption gives 48x17.
    return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(8, 4);
}

void TsuiImageButton::mousePressEvent(QMouseEvent* event)
{
    // Other mouse buttons still reach the base handler but leave the focus where it is.
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
    QAbstractButton::mousePressEvent(event);
}

void TsuiImageButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TsuiImageButton::changeEvent(QEvent* event)
{
    // A hidden button shows nothing, so its look can follow at once and is right when shown.
    if (event->type() == QEvent::EnabledChange && !isVisible())
        m_lookEnabled = isEnabled();
    else if (event->type() == QEvent::EnabledChange)
        FramePacer::requestUpdate(this, [this] {
            // Read at the frame, not when queued: toggles within one frame show only the last
            // state.
            m_lookEnabled = isEnabled();
            update();
        });
    else if (event->type() == QEvent::FontChange)
        update();
    QAbstractButton::changeEvent(event);
}

void TsuiImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_lookEnabled) {
        drawCaption(painter, rect().translated(1, 1), Qt::white);
        drawCaption(painter, rect(), QColor(128, 128, 128));
    } else {
        const QRect area = isDown() ? rect().translated(1, 1) : rect();
        drawCaption(painter, area, palette().color(QPalette::ButtonText));
    }
}

void TsuiImageButton::drawCaption(QPainter& painter, const QRect& area, const QColor& colour) const
{
    if (m_downArrow) {
        // About the size of the symbol font's glyph at the button's font size.
        const int half = qMax(2, font().pixelSize() / 4);
        const QPoint c = area.center();
        QPolygon triangle;
        triangle << QPoint(c.x() - half, c.y() - half / 2) << QPoint(c.x() + half, c.y() - half / 2)
                 << QPoint(c.x(), c.y() + half / 2 + 1);
        painter.setPen(colour);
        painter.setBrush(colour);
        painter.drawPolygon(triangle);
        return;
    }
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
}
