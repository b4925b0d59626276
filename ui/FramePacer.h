// FramePacer: repaints of often-changing controls (the log label, the gauges)
// held to the display's frame rate.
//
// A control whose look has changed calls FramePacer::requestUpdate(this) in
// place of update(). The first request after a quiet frame is passed on at
// once; requests that follow within FrameMs of it wait for the next frame,
// and every control that asked meanwhile is repainted in that one frame. A
// control's properties change at once; only its pixels may come up to one
// frame late. UI thread only.
#ifndef SONDRIX2_UI_FRAMEPACER_H
#define SONDRIX2_UI_FRAMEPACER_H

#include <QElapsedTimer>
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
    // Shortest time between two paced frames: 25 frames a second, so a
    // change reaches the screen at most one such frame late.
    static constexpr int FrameMs = 40;

    // Schedules widget->update() for the current or the next frame; with
    // refresh, refresh() runs then instead, and updates what it finds changed.
    static void requestUpdate(QWidget* widget, std::function<void()> refresh = {});
    // The widgets still waiting for their frame; for tests.
    static int pendingCount();

private:
    explicit FramePacer(QObject* parent);
    static FramePacer* instance();
    struct Pending
    {
        QPointer<QWidget> widget;
        std::function<void()> refresh;
    };

    void request(QWidget* widget, std::function<void()>&& refresh);
    static void refreshNow(QWidget* widget, const std::function<void()>& refresh);
    void nextFrame();

    QTimer m_timer;
    QElapsedTimer m_lastFrame;
    QList<Pending> m_pending;
};

#endif // SONDRIX2_UI_FRAMEPACER_H
