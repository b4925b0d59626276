/*
 * Batches widget repaints onto one single-shot timer tick. requestUpdate queues each widget once
 * in the shared pending list and starts the timer only when idle, so the first request fixes the
 * frame; nextFrame then runs each stored refresh, or update(). Requests made without an
 * application or off the pacer's thread are drawn at once.
 */
#include "ui/FramePacer.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <utility>

FramePacer::FramePacer(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(FrameMs);
    connect(&m_timer, &QTimer::timeout, this, &FramePacer::nextFrame);
}

FramePacer* FramePacer::instance()
{
    // Owned by the application object; nullptr while no application exists.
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
        // No frames to wait for: drawn at once.
        if (refresh)
            refresh();
        else
            widget->update();
        return;
    }
    const bool waiting = std::any_of(pacer->m_pending.cbegin(), pacer->m_pending.cend(),
        [widget](const Pending& pending) { return pending.widget == widget; });
    // A widget already queued keeps its first entry and a later refresh is dropped, so a refresh
    // must read the widget's state when it runs.
    if (!waiting)
        pacer->m_pending.append({ widget, std::move(refresh) });
    if (!pacer->m_timer.isActive())
        pacer->m_timer.start();
}

int FramePacer::pendingCount()
{
    FramePacer* pacer = instance();
    return pacer ? static_cast<int>(pacer->m_pending.size()) : 0;
}

void FramePacer::nextFrame()
{
    // Swapped out first, so a refresh that requests again joins the next frame; destroyed widgets
    // read as null.
    const QList<Pending> due = std::exchange(m_pending, {});
    for (const Pending& pending : due) {
        if (!pending.widget)
            continue;
        if (pending.refresh)
            pending.refresh();
        else
            pending.widget->update();
    }
}
