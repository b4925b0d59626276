// TDesktopNotifier: a watch's changes as desktop notifications, through the
// freedesktop notification service on the session bus. One notification per
// change, or one summary when several hosts changed in one run. Notifications
// are sent without waiting for the service's answer. UI thread only.
#ifndef SONDRIX2_CONSOLE_DESKTOPNOTIFIER_H
#define SONDRIX2_CONSOLE_DESKTOPNOTIFIER_H

#include "console/HostChangeTracker.h"

#include <memory>
#include <string>
#include <vector>

class QDBusConnection;

class TDesktopNotifier
{
public:
    // Asks the session bus for the service (starting it where the bus can).
    TDesktopNotifier();
    ~TDesktopNotifier();
    TDesktopNotifier(const TDesktopNotifier&) = delete;
    TDesktopNotifier& operator=(const TDesktopNotifier&) = delete;

    // The service answered; otherwise unavailableReason says why not.
    bool available() const { return m_reason.empty(); }
    const std::string& unavailableReason() const { return m_reason; }

    // The changes of one run, seen at time ("2026-12-16T13:50:01+00:00"),
    // of the watch of target. Nothing when the service is not available.
    void Notify(const std::vector<THostChange>& changes, const std::string& time, const std::string& target);

private:
    std::unique_ptr<QDBusConnection> m_bus;
    std::string m_reason;
};

#endif // SONDRIX2_CONSOLE_DESKTOPNOTIFIER_H
