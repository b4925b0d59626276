// A failure escaping an event handler is dropped by the application object;
// the message loop goes on.
#include "ui/Application.h"
#include "platform/EventLoop.h"

#include <QAbstractEventDispatcher>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

const bool g_noGlibSetBefore = qEnvironmentVariableIsSet("QT_NO_GLIB");

class Throwing : public QObject
{
public:
    int handled = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            ++handled;
            throw std::runtime_error("handler failed");
        }
        return QObject::event(e);
    }
};

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void failureInAHandlerIsDropped()
    {
        Throwing target;
        QEvent direct(QEvent::User);
        // The exception thrown for the User event is dropped by the application object, so
        // sendEvent returns false, the result for an event that was not handled.
        QVERIFY(!QCoreApplication::sendEvent(&target, &direct));
        // A posted event reaches the handler through the message loop rather than directly.
        // QTRY_COMPARE spins the loop until both deliveries, the sent one and the posted one, have
        // been counted.
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QTRY_COMPARE(target.handled, 2);
        // The loop still delivers what comes after.
        bool later = false;
        // A zero-delay timer fires only if the loop keeps dispatching after the exception.
        QTimer::singleShot(0, this, [&] { later = true; });
        QTRY_VERIFY(later);
    }

    void runsQtsOwnEventDispatcher()
    {
        if (g_noGlibSetBefore)
            QSKIP("QT_NO_GLIB is set for this test: the user's choice is kept");
        // The class name of the installed dispatcher would contain "Glib" if GLib's dispatcher had
        // been picked.
        const char* name = QAbstractEventDispatcher::instance()->metaObject()->className();
        QVERIFY2(!QByteArray(name).contains("Glib"), name);
        // Programs started from this one get the environment as it was.
        QVERIFY(!qEnvironmentVariableIsSet("QT_NO_GLIB"));
    }

    void dispatcherChoiceKeepsTheUsers()
    {
        const QByteArray saved = qgetenv("QT_NO_GLIB");
        const bool wasSet = qEnvironmentVariableIsSet("QT_NO_GLIB");
        qunsetenv("QT_NO_GLIB");
        bool chosen = platform::ChooseQtEventLoop();
        QVERIFY(chosen);
        QCOMPARE(qgetenv("QT_NO_GLIB"), QByteArray("1"));
        platform::EndEventLoopChoice(chosen);
        QVERIFY(!qEnvironmentVariableIsSet("QT_NO_GLIB"));
        // Set but empty asks Qt for GLib's dispatcher: left as it is.
        qputenv("QT_NO_GLIB", "");
        chosen = platform::ChooseQtEventLoop();
        QVERIFY(!chosen);
        QCOMPARE(qgetenv("QT_NO_GLIB"), QByteArray());
        platform::EndEventLoopChoice(chosen);
        QVERIFY(qEnvironmentVariableIsSet("QT_NO_GLIB"));
        wasSet ? qputenv("QT_NO_GLIB", saved) : qunsetenv("QT_NO_GLIB");
    }
};

int main(int argc, char** argv)
{
    // Qt picks its dispatcher while the application object is built, so the choice must wrap that
    // constructor. EndEventLoopChoice then puts QT_NO_GLIB back as it was.
    const bool chosen = platform::ChooseQtEventLoop();
    TApplication app(argc, argv);
    platform::EndEventLoopChoice(chosen);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
