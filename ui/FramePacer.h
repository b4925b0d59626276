// FramePacer: repaints of often-changing controls (the log label, the gauges)
// held to a frame tick, so that a busy run draws them at most 25 times a
// second and the changes of one moment reach the screen in the same frame.
//
// A control whose look has changed calls FramePacer::requestUpdate(this) in
// place of update(). At the next tick, FrameMs after the first request, every
// control that asked is repainted. A control's properties change at once;
// only its pixels come up to one frame later. UI thread only.
#ifndef SONDRIX2_UI_FRAMEPACER_H
#define SONDRIX2_UI_FRAMEPACER_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QWidget;

class FramePacer : public QObject
{
    Q_OBJECT

public:
    // Time from a control's first change to its repaint.
    static constexpr int FrameMs = 40;

    // Schedules widget->update() for the next frame; with refresh, refresh()
    // runs then instead, and updates what it finds changed.
    static void requestUpdate(QWidget* widget, std::function<void()> refresh = {});
    // The widgets still waiting for their frame; for tests.
    static int pendingCount();

private:
    explicit FramePacer(QObject* parent);
    static FramePacer* instance();
    void nextFrame();

    struct Pending
    {
        QPointer<QWidget> widget;
        std::function<void()> refresh;
    };
    QTimer m_timer;
    QList<Pending> m_pending;
};

#endif // SONDRIX2_UI_FRAMEPACER_H
