/*
 * Tests the TPing component against a fake ICMP service and a resolver hook that knows only the
 * name "printer". The tests check that the component's settings reach the echo request, and that
 * the engine's display, request and reply events are forwarded with the component as sender. They
 * also check that each address text is resolved once, and that a failed construction or an
 * owner-driven destruction leaves no handle, socket startup or module reference behind. init gives
 * every test a fresh fake and hook, and cleanup removes the hook before dropping the fake.
 */
#include "engine/Ping.h"
#include "platform/Library.h"
#include "platform/Sockets.h"
#include "tests/support/FakeIcmpService.h"

#include <QTest>

#include <memory>

namespace {

// Fills the official name and address and returns 0 only for exactly "printer"; the comparison is
// case-sensitive, so "Printer" and "nowhere" both get WSAHOST_NOT_FOUND.
int fakeResolver(const std::string& name, std::string& official, uint32_t& address)
{
    if (name != "printer")
        return platform::WSAHOST_NOT_FOUND;
    official = "printer.lan";
    address = platform::inet_addr("192.168.0.7");
    return 0;
}

// Records the component's events with their arguments.
class Listener : public TObject
{
public:
    // Installs all three handlers and remembers the component, so that check() can compare every
    // event's sender and Icmp against it; call it before SendEcho, or the events go unrecorded.
    void attach(TPing& ping)
    {
        ping.OnDisplay = TPingDisplay(this, &Listener::display);
        ping.OnEchoRequest = TPingRequest(this, &Listener::request);
        ping.OnEchoReply = TPingReply(this, &Listener::reply);
        m_ping = &ping;
    }
    void display(TObject* sender, TObject* icmp, const std::string& msg)
    {
        check(sender, icmp);
        events << "display " + QString::fromStdString(msg);
    }
    void request(TObject* sender, TObject* icmp)
    {
        check(sender, icmp);
        events << "request";
    }
    void reply(TObject* sender, TObject* icmp, int32_t error)
    {
        check(sender, icmp);
        // The engine's result state is readable through Icmp.
        events << QString("reply %1, code %2").arg(error).arg(static_cast<TICMP*>(icmp)->LastErrorCode);
    }

    QStringList events;
    bool wrongArguments = false;

private:
    void check(TObject* sender, TObject* icmp)
    {
        // The |= makes the flag sticky: one event with a wrong sender or engine anywhere in a run
        // fails the single check at the end.
        wrongArguments |= sender != m_ping || icmp != m_ping->Engine();
    }
    TPing* m_ping = nullptr;
};

} // namespace

class TestPing : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fake = std::make_unique<FakeIcmpService>();
        m_fake->setAnswer("192.168.0.7", FakeIcmpService::reply());
        platform::SetResolverHook(&fakeResolver);
    }

    void cleanup()
    {
        // Restores the default resolver, so a later test does not meet this file's hook.
        platform::SetResolverHook({});
        m_fake.reset();
    }

    void defaults()
    {
        TPing ping;
        // A default-constructed component already holds its engine and is registered with no
        // owner.
        QVERIFY(ping.Engine());
        QVERIFY(!ping.Owner());
    }

    // What is set on the component is what its engine sends.
    void settingsReachTheEcho()
    {
        TPing ping;
        ping.SetAddress("printer");
        ping.SetSize(10);
        ping.SetTimeout(1500);
        ping.SetTTL(300);
        ping.SetFlags(2);
        QCOMPARE(ping.SendEcho(), 1);
        const auto requests = m_fake->requests();
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests[0].destinationText, std::string("192.168.0.7"));
        QCOMPARE(requests[0].data.size(), size_t(10));
        QCOMPARE(requests[0].timeout, 1500u);
        QCOMPARE(requests[0].ttl, uint8_t(44)); // the low byte of 300
        QCOMPARE(requests[0].flags, uint8_t(2));
    }

    // Each of the engine's events reaches the component's handler with the
    // component as sender and the engine as Icmp (the engine's own sequences
    // are tst_icmp's).
    void forwardsTheEnginesEvents_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("result");
        QTest::addColumn<uint>("code"); // LastErrorCode afterwards
        QTest::newRow("request, reply") << "192.168.0.7" << QStringList { "request", "reply 1, code 0" } << 1 << 0u;
        QTest::newRow("request, reply with the timeout's code")
            << "192.168.0.8" << QStringList { "request", "reply 0, code 11010" } << 0 << 11010u;
        // "nowhere" fails in the hook, so two display messages come and no request is sent, which
        // is why there is no request event.
        QTest::newRow("display") << "nowhere"
                                 << QStringList { "display Unable to resolve nowhere", "display Invalid host address" }
                                 << 0 << 11018u;
    }
    void forwardsTheEnginesEvents()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, events);
        QFETCH(int, result);
        QFETCH(uint, code);
        TPing ping;
        Listener listener;
        listener.attach(ping);
        ping.SetAddress(address.toStdString());
        QCOMPARE(ping.SendEcho(), result);
        QCOMPARE(listener.events, events);
        QVERIFY(!listener.wrongArguments);
        QCOMPARE(ping.Engine()->LastErrorCode, uint32_t(code));

        // Without handlers the echo behaves the same and only returns the count.
        TPing bare;
        // The same address on a component without handlers shows that the handlers are optional
        // and do not change the count or the error code.
        bare.SetAddress(address.toStdString());
        QCOMPARE(bare.SendEcho(), result);
        QCOMPARE(bare.Engine()->LastErrorCode, uint32_t(code));
    }

    // Two echoes and a repeated SetAddress with the same text cost one resolver call in total
    // (base + 1). A text that differs only in case resolves again (base + 2). Each echo returns 1,
    // so their sum is 2.
    void resolvesOncePerAddressText()
    {
        TPing ping;
        const int base = platform::ResolverCallCount();
        ping.SetAddress("printer");
        QCOMPARE(ping.SendEcho() + ping.SendEcho(), 2);
        ping.SetAddress("printer");
        ping.SendEcho();
        QCOMPARE(platform::ResolverCallCount(), base + 1);
        ping.SetAddress("Printer");
        ping.SendEcho();
        QCOMPARE(platform::ResolverCallCount(), base + 2);
    }

    void failedConstructionLeavesNothing()
    {
        // Makes the engine's handle creation fail, so the constructor throws TICMPException
        // part-way through. The counts taken next must be unchanged afterwards: the half-built
        // component is not registered with the owner, and the startup count, the module references
        // and the open handles are all back where they were.
        m_fake->setCreateFails(true);
        TComponent owner;
        const int startups = platform::StartupCount();
        const int refs = platform::ModuleRefCount("icmp.dll");
        QString raised;
        try {
            new TPing(&owner);
        } catch (const TICMPException& e) {
            raised = QString::fromStdString(e.Message());
        }
        QCOMPARE(raised, QString("Unable to get ping handle"));
        QCOMPARE(owner.ComponentCount(), 0);
        QCOMPARE(platform::StartupCount(), startups);
        QCOMPARE(platform::ModuleRefCount("icmp.dll"), refs);
        QCOMPARE(m_fake->openHandles(), 0);
    }

    // Deleting the owner destroys the owned component. Its single handle is closed exactly once,
    // and the startup count returns to its earlier value.
    void ownerDestroysIt()
    {
        const int startups = platform::StartupCount();
        auto* owner = new TComponent;
        auto* ping = new TPing(owner);
        QCOMPARE(ping->Owner(), owner);
        QCOMPARE(owner->ComponentCount(), 1);
        QCOMPARE(m_fake->openHandles(), 1);
        delete owner;
        QCOMPARE(m_fake->openHandles(), 0);
        QCOMPARE(m_fake->closeCount(), 1);
        QCOMPARE(platform::StartupCount(), startups);
    }

    // Deleting the component first removes it from its owner, so the owner's later destruction at
    // scope end does not reach it again.
    void freedBeforeItsOwner()
    {
        TComponent owner;
        auto* ping = new TPing(&owner);
        delete ping;
        QCOMPARE(owner.ComponentCount(), 0);
        QCOMPARE(m_fake->openHandles(), 0);
    }

    void handlerExceptionPassesThrough()
    {
        TPing ping;
        ping.SetAddress("192.168.0.7");
        // bind with a null object wraps a plain lambda. The throw must leave SendEcho rather than
        // be swallowed by the engine's event forwarding.
        ping.OnEchoReply = TPingReply::bind(nullptr, [](TObject*, TObject*, int32_t) { throw Exception("handler"); });
        QVERIFY_THROWS_EXCEPTION(Exception, ping.SendEcho());
    }

private:
    std::unique_ptr<FakeIcmpService> m_fake;
};

QTEST_GUILESS_MAIN(TestPing)
#include "tst_ping.moc"
