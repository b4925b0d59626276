// A stand-in for the desktop's notification service on a test's private
// session bus: owns org.freedesktop.Notifications, answers its calls and
// prints each notification on standard output, one line each:
//
//   app|icon|summary|body with "\n" for line breaks|category|desktop-entry|timeout
//
// It prints "ready" once the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QVariantMap>

#include <cstdio>

// Exported with ExportAllSlots, so each public slot is a method of the interface named by
// Q_CLASSINFO.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    // The non-const reference parameters become further output arguments of the D-Bus reply after
    // the returned server name.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Sondrix2 tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

    QStringList GetCapabilities() { return { QStringLiteral("body") }; }

    uint Notify(const QString& app, uint replacesId, const QString& icon, const QString& summary, const QString& body,
        const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(replacesId);
        Q_UNUSED(actions);
        QString escaped = body;
        // Escaping line breaks keeps each notification on one output line, so a reader can split
        // the output by lines.
        escaped.replace('\n', QStringLiteral("\\n"));
        const QString line = QStringLiteral("%1|%2|%3|%4|%5|%6|%7\n")
                                 .arg(app, icon, summary, escaped, hints.value("category").toString(),
                                     hints.value("desktop-entry").toString())
                                 .arg(timeout);
        std::fputs(line.toUtf8().constData(), stdout);
        // Flushed after each line so a test reading the pipe sees it at once.
        std::fflush(stdout);
        // Identifiers start at 1 and rise with each call; replacesId is ignored, so every call
        // gets a new one.
        return ++m_id;
    }

private:
    uint m_id = 0;
};

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeNotifications service;
    // The object is registered before the name is claimed, so calls that come once the name is
    // owned find their handler.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
            QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "fake notification service: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    // Printed only after both registrations succeeded, so a test that waits for it can then send
    // notifications.
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "fake_notification_service.moc"
