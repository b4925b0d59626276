/*
 * Sends a watch's host changes to the desktop as notifications over the session D-Bus. The
 * constructor connects to the session bus and probes the notification service with a blocking
 * call. Any failure is kept as a reason text, and available() only checks that this text is empty.
 * Notify turns one run's changes into a summary, a body and hints, then sends the Notify call
 * without waiting for a reply, and only when the probe succeeded.
 */
#include "console/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Long enough for a service that the bus starts on demand.
constexpr int kProbeTimeoutMs = 5000;
// A summary lists this many changes and counts the rest.
constexpr size_t kSummaryLines = 10;

QString changeText(const THostChange& change)
{
    return QString::fromStdString(change.Ip) + (change.Up ? QStringLiteral(" up") : QStringLiteral(" down"));
}

} // namespace

// Construction can stall the calling thread for up to kProbeTimeoutMs while the probe waits for
// its answer.
TDesktopNotifier::TDesktopNotifier()
    : m_bus(std::make_unique<QDBusConnection>(QDBusConnection::sessionBus()))
{
    if (!m_bus->isConnected()) {
        const QString error = m_bus->lastError().message();
        // The prefix keeps the reason non-empty even when the bus gives no error text, so
        // available() is false.
        m_reason = "no session bus" + (error.isEmpty() ? std::string() : ": " + error.toStdString());
        return;
    }
    const QDBusMessage probe = QDBusMessage::createMethodCall(kService, kPath, kInterface,
        QStringLiteral("GetServerInformation"));
    const QDBusMessage reply = m_bus->call(probe, QDBus::Block, kProbeTimeoutMs);
    // Any answer that is not a method return counts as unavailable, an error or a timeout alike.
    if (reply.type() != QDBusMessage::ReplyMessage)
        m_reason = "no notification service on the session bus: " + reply.errorMessage().toStdString();
}

TDesktopNotifier::~TDesktopNotifier() = default;

void TDesktopNotifier::Notify(const std::vector<THostChange>& changes, const std::string& time,
    const std::string& target)
{
    if (!available() || changes.empty())
        return;
    QString summary;
    QStringList body;
    QString category = QStringLiteral("network");
    // With one change the summary is the change itself, and the category tells connected from
    // disconnected.
    if (changes.size() == 1) {
        summary = changeText(changes.front());
        category = changes.front().Up ? QStringLiteral("network.connected") : QStringLiteral("network.disconnected");
    } else {
        // For example, 13 changes with 4 up give "13 hosts changed: 4 up, 9 down", a body of the
        // first 10 changes, then "and 3 more".
        const auto ups = std::count_if(changes.begin(), changes.end(), [](const THostChange& c) { return c.Up; });
        summary = QStringLiteral("%1 hosts changed: %2 up, %3 down")
                      .arg(changes.size())
                      .arg(ups)
                      .arg(static_cast<qsizetype>(changes.size()) - ups);
        for (size_t i = 0; i < changes.size() && i < kSummaryLines; ++i)
            body.push_back(changeText(changes[i]));
        if (changes.size() > kSummaryLines)
            body.push_back(QStringLiteral("and %1 more").arg(changes.size() - kSummaryLines));
    }
    // This line always closes the body; for a single change it is the only body line.
    body.push_back(QStringLiteral("%1, watch of %2").arg(QString::fromStdString(time), QString::fromStdString(target)));

    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("sondrix2"));
    hints.insert(QStringLiteral("category"), category);
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Arguments follow the notification service's Notify signature: replaces-id 0 asks for a new
    // notification, the empty list means no actions, and timeout -1 leaves expiry to the server.
    message << QStringLiteral("Sondrix2") << 0u << QStringLiteral("sondrix2") << summary << body.join('\n')
            << QStringList() << hints << -1;
    // Fire and forget: a service that stopped answering must not hold the watch.
    message.setAutoStartService(true);
    // The result of send is not checked, so a lost message passes silently.
    m_bus->send(message);
}
