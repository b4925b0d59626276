#include "ui/FramePacer.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <algorithm>

FramePacer::FramePacer(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire 5% late; the frame should not.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FramePacer::nextFrame);
}

FramePacer* FramePacer::instance()
{
    // Owned by the application object, so it goes before the event loop's
    // machinery does; nullptr while no application exists.
    static QPointer<FramePacer> pacer;
    QCoreApplication* app = QCoreApplication::instance();
    if (!pacer && app)
        pacer = new FramePacer(app);
    return pacer;
}

void FramePacer::requestUpdate(QWidget* widget, std::function<void()> refresh)
{
    Q_ASSERT(widget);
    FramePacer* pacer = instance();
    if (!pacer || pacer->thread() != QThread::currentThread()) {
        refreshNow(widget, refresh);
        return;
    }
    pacer->request(widget, std::move(refresh));
}

int FramePacer::pendingCount()
{
    FramePacer* pacer = instance();
    return pacer ? static_cast<int>(pacer->m_pending.size()) : 0;
}

void FramePacer::refreshNow(QWidget* widget, const std::function<void()>& refresh)
{
    if (refresh)
        refresh();
    else
        widget->update();
}

void FramePacer::request(QWidget* widget, std::function<void()>&& refresh)
{
    if (!m_timer.isActive() && (!m_lastFrame.isValid() || m_lastFrame.elapsed() >= FrameMs)) {
        m_lastFrame.start();
        refreshNow(widget, refresh);
        return;
    }
    const bool waiting = std::any_of(
        m_pending.cbegin(), m_pending.cend(), [widget](const Pending& pending) { return pending.widget == widget; });
    if (!waiting)
        m_pending.append({ widget, std::move(refresh) });
    if (!m_timer.isActive())
        m_timer.start(std::clamp<int>(FrameMs - static_cast<int>(m_lastFrame.elapsed()), 0, FrameMs));
}

void FramePacer::nextFrame()
{
    m_lastFrame.start();
    const QList<Pending> due = std::exchange(m_pending, {});
    for (const Pending& pending : due) {
        if (pending.widget)
            refreshNow(pending.widget, pending.refresh);
    }
}
