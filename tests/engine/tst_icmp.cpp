/*
 * Unit tests of the TICMP echo engine, run against a FakeIcmpService and a fake name resolver
 * installed through platform hooks. Each test gets a fresh fake from init, so its counters and
 * recorded requests start empty, and cleanup removes the hooks and the fake again. The tests build
 * an engine, set its address and fields, call SendEcho, and then check the requests the fake
 * received, the engine's result fields and the order of its callbacks. The last two tests check
 * that construction fails with the right message and leaves nothing open, and that startup, module
 * and handle counts return to their starting values after the engines are destroyed.
 */
#include "engine/icmp.h"
#include "platform/Library.h"
#include "platform/Sockets.h"
#include "tests/support/FakeIcmpService.h"

#include <QTest>

#include <cstring>
#include <memory>

using platform::inet_addr;

namespace {

// Names the tests resolve; anything else is unknown.
int fakeResolver(const std::string& name, std::string& official, uint32_t& address)
{
    // Only these two exact spellings resolve, so "Printer" would be unknown;
    // resolvesOncePerAddressText relies on "PRINTER" counting as a new text that needs resolving
    // again.
    if (name == "printer" || name == "PRINTER") {
        official = "printer.lan";
        address = inet_addr("192.168.0.7");
        return 0;
    }
    // This name resolves successfully but to the marker address, so the engine must refuse it
    // after resolution; that row expects no "Unable to resolve" message.
    if (name == "broadcast") {
        official = "broadcast";
        address = platform::INADDR_NONE_VALUE;
        return 0;
    }
    // Unknown names return an error and leave official and address as they were.
    return platform::WSAHOST_NOT_FOUND;
}

// Copies the first bytes of the 28-byte LastReply into the reply struct, so its fields can be read
// without reinterpreting the array.
platform::ICMP_ECHO_REPLY header(const std::array<uint8_t, 28>& bytes)
{
    platform::ICMP_ECHO_REPLY h;
    std::memcpy(&h, bytes.data(), sizeof h);
    return h;
}

// Collects the engine's callbacks as text, noting how many requests the
// service had seen at that moment.
class Recorder : public TObject
{
public:
    // Holds only a reference to the fake, so the fake must outlive the recorder; in
    // callbackSequences, m_fake lives until cleanup.
    explicit Recorder(const FakeIcmpService& fake)
        : m_fake(fake)
    {
    }
    // Call this before SendEcho: it binds all three handlers to this recorder and remembers the
    // engine, so each callback can check that the engine itself is the sender.
    void attach(TICMP& icmp)
    {
        icmp.DisplayHandler = TIcmpDisplayHandler(this, &Recorder::display);
        icmp.EchoRequestHandler = TIcmpEchoRequestHandler(this, &Recorder::request);
        icmp.EchoReplyHandler = TIcmpEchoReplyHandler(this, &Recorder::reply);
        m_icmp = &icmp;
    }
    void display(TObject* sender, const std::string& msg)
    {
        events << QString("display %1").arg(QString::fromStdString(msg));
        // The flag is sticky, so one wrong sender anywhere in the sequence fails the test.
        wrongSender |= sender != m_icmp;
    }
    void request(TObject* sender)
    {
        // The fake's send count at this moment shows whether the request callback runs before the
        // echo reaches the service ("request, 0 sent") or after it.
        events << QString("request, %1 sent").arg(m_fake.sendCount());
        wrongSender |= sender != m_icmp;
    }
    void reply(TObject* sender, int32_t error)
    {
        events << QString("reply %1, %2 sent").arg(error).arg(m_fake.sendCount());
        wrongSender |= sender != m_icmp;
    }

    QStringList events;
    bool wrongSender = false;

private:
    const FakeIcmpService& m_fake;
    TICMP* m_icmp = nullptr;
};

// Chooses which construction step constructionFailures makes fail.
enum class Failure { Winsock, NoModule, NoCreate, NoClose, NoSend, NoHandle };

} // namespace

Q_DECLARE_METATYPE(Failure)

class TestIcmp : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fake = std::make_unique<FakeIcmpService>();
        m_fake->setAnswer("192.168.0.7", FakeIcmpService::reply(99));
        m_fake->setAnswer("192.168.0.9", FakeIcmpService::error(platform::IP_DEST_HOST_UNREACHABLE));
        platform::SetResolverHook(&fakeResolver);
    }

    void cleanup()
    {
        // Clearing the hook and the injected startup failure keeps one test's setup out of the
        // next.
        platform::SetResolverHook({});
        platform::SetStartupFailure(0);
        m_fake.reset();
    }

    void defaults()
    {
        TICMP icmp;
        QCOMPARE(icmp.Size, 56);
        QCOMPARE(icmp.Timeout, 4000);
        QCOMPARE(icmp.TTL, 64);
        QCOMPARE(icmp.Flags, 0);
        QVERIFY(!icmp.IsResolved);
        QCOMPARE(icmp.LastReply, (std::array<uint8_t, 28> {}));
        QCOMPARE(icmp.LastErrorCode, 0u);
        QCOMPARE(icmp.TargetAddress, 0u);
        QVERIFY(icmp.Address.empty() && icmp.ResolvedName.empty() && icmp.ResolvedIP.empty());
        // The constructor has already opened a service handle, before any address is set.
        QVERIFY(icmp.IcmpHandle != platform::INVALID_HANDLE_VALUE);
    }

    void requestBytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("bytes");
        // The text is 45 bytes. The payload is its prefix for smaller sizes and is padded with
        // spaces beyond it, so 56 is the text plus 11 spaces; a negative size sends nothing.
        const QByteArray text("Pinging from Quorel code written by Tavernick");
        QTest::newRow("0: empty echo") << 0 << QByteArray();
        QTest::newRow("10: text cut") << 10 << QByteArray("Pinging fr");
        QTest::newRow("45: whole text") << 45 << text;
        QTest::newRow("56: text and 11 spaces") << 56 << text + QByteArray(11, ' ');
        QTest::newRow("below 0: empty echo") << -5 << QByteArray();
    }
    void requestBytes()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, bytes);
        TICMP icmp;
        icmp.SetAddress("192.168.0.7");
        icmp.Size = size;
        QCOMPARE(icmp.SendEcho(), 1);
        const auto requests = m_fake->requests();
        QCOMPARE(requests.size(), size_t(1));
        const auto& r = requests[0];
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.data.data()), int(r.data.size())), bytes);
        // The reply buffer is the payload plus 28 header bytes: 56 gives 84, and 0 gives 28.
        QCOMPARE(r.replySize, uint32_t(bytes.size() + 28));
        QCOMPARE(r.timeout, 4000u);
        QCOMPARE(r.tos, uint8_t(0));
        QCOMPARE(r.optionsSize, uint8_t(0));
        QCOMPARE(r.destinationText, std::string("192.168.0.7"));
    }

    // The service takes a 16-bit length: larger sizes are cut to 65535 bytes.
    void sizeAbove16Bits()
    {
        TICMP icmp;
        icmp.SetAddress("192.168.0.7");
        icmp.Size = 70000;
        icmp.SendEcho();
        const auto requests = m_fake->requests();
        QCOMPARE(requests.size(), size_t(1));
        // 70000 is cut to 65535, so the reply buffer becomes 65535 + 28 = 65563.
        QCOMPARE(requests[0].data.size(), size_t(65535));
        QCOMPARE(requests[0].replySize, 65535u + 28u);
    }

    void lowBytesOfTtlAndFlags_data()
    {
        QTest::addColumn<int>("ttl");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("sentTtl");
        QTest::addColumn<int>("sentFlags");
        QTest::newRow("defaults") << 64 << 0 << 64 << 0;
        // Only the low byte is sent: 300 = 256 + 44 gives 44, 258 = 256 + 2 gives 2, -1 gives 255
        // (0xFF), and -254 has the low byte 0x02, so 2.
        QTest::newRow("300 and 258") << 300 << 258 << 44 << 2;
        QTest::newRow("256 and 512") << 256 << 512 << 0 << 0;
        QTest::newRow("negative") << -1 << -254 << 255 << 2;
    }
    void lowBytesOfTtlAndFlags()
    {
        QFETCH(int, ttl);
        QFETCH(int, flags);
        QFETCH(int, sentTtl);
        QFETCH(int, sentFlags);
        TICMP icmp;
        icmp.SetAddress("192.168.0.7");
        icmp.TTL = ttl;
        icmp.Flags = flags;
        icmp.SendEcho();
        const auto requests = m_fake->requests();
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(int(requests[0].ttl), sentTtl);
        QCOMPARE(int(requests[0].flags), sentFlags);
        QCOMPARE(icmp.TTL, ttl); // the fields keep what was set
    }

    void callbackSequences_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("result");
        QTest::addColumn<uint>("code");

        // The request callback fires before anything is sent, and the reply callback after exactly
        // one send; its first number is SendEcho's result.
        QTest::newRow("reply") << "192.168.0.7" << QStringList { "request, 0 sent", "reply 1, 1 sent" } << 1 << 0u;
        QTest::newRow("name, reply") << "printer" << QStringList { "request, 0 sent", "reply 1, 1 sent" } << 1 << 0u;
        QTest::newRow("timeout") << "192.168.0.8" << QStringList { "request, 0 sent", "reply 0, 1 sent" } << 0
                                 << uint(platform::IP_REQ_TIMED_OUT);
        QTest::newRow("service error") << "192.168.0.9" << QStringList { "request, 0 sent", "reply 0, 1 sent" } << 0
                                       << uint(platform::IP_DEST_HOST_UNREACHABLE);
        // A name that fails to resolve reports two display messages and fires no request callback,
        // so nothing reaches the service.
        QTest::newRow("unresolvable name")
            << "nowhere" << QStringList { "display Unable to resolve nowhere", "display Invalid host address" } << 0
            << uint(platform::IP_BAD_DESTINATION);
        // A literal marker address is refused without any resolve message, because no name lookup
        // is involved.
        QTest::newRow("marker address") << "255.255.255.255" << QStringList { "display Invalid host address" } << 0
                                        << uint(platform::IP_BAD_DESTINATION);
        QTest::newRow("name of the marker address")
            << "broadcast" << QStringList { "display Invalid host address" } << 0
            << uint(platform::IP_BAD_DESTINATION);
        // An empty address still goes to the resolver, which fails, so the message ends in an
        // empty name.
        QTest::newRow("empty address") << ""
                                       << QStringList { "display Unable to resolve ", "display Invalid host address" }
                                       << 0 << uint(platform::IP_BAD_DESTINATION);
    }
    void callbackSequences()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, events);
        QFETCH(int, result);
        QFETCH(uint, code);
        TICMP icmp;
        Recorder recorder(*m_fake);
        recorder.attach(icmp);
        icmp.SetAddress(address.toStdString());
        QCOMPARE(icmp.SendEcho(), result);
        QCOMPARE(recorder.events, events);
        QCOMPARE(icmp.LastErrorCode, uint32_t(code));
        QVERIFY(!recorder.wrongSender);
    }

    void resolvedState()
    {
        TICMP icmp;
        icmp.SetAddress("printer");
        // Resolution happens during SendEcho, not during SetAddress, so the resolved fields are
        // checked only after the send.
        icmp.SendEcho();
        QVERIFY(icmp.IsResolved);
        QCOMPARE(icmp.ResolvedName, std::string("printer.lan"));
        QCOMPARE(icmp.ResolvedIP, std::string("192.168.0.7"));
        QCOMPARE(icmp.TargetAddress, inet_addr("192.168.0.7"));

        icmp.SetAddress("192.168.0.8");
        icmp.SendEcho();
        QCOMPARE(icmp.ResolvedName, std::string("192.168.0.8"));
        QCOMPARE(icmp.ResolvedIP, std::string("192.168.0.8"));

        // A failed resolution keeps the previous names.
        icmp.SetAddress("nowhere");
        icmp.SendEcho();
        QVERIFY(!icmp.IsResolved);
        // On failure the target becomes the marker address and IsResolved is cleared, but the text
        // fields stay as they were.
        QCOMPARE(icmp.TargetAddress, platform::INADDR_NONE_VALUE);
        QCOMPARE(icmp.ResolvedName, std::string("192.168.0.8"));
        QCOMPARE(icmp.ResolvedIP, std::string("192.168.0.8"));
    }

    void resolvesOncePerAddressText()
    {
        TICMP icmp;
        // The resolver call counter runs across tests, so only the difference from this baseline
        // is compared.
        const int base = platform::ResolverCallCount();
        icmp.SetAddress("printer");
        icmp.SendEcho();
        icmp.SendEcho();
        QCOMPARE(platform::ResolverCallCount(), base + 1);
        icmp.SetAddress("printer"); // same text: stays resolved
        icmp.SendEcho();
        QCOMPARE(platform::ResolverCallCount(), base + 1);
        icmp.SetAddress("PRINTER"); // differs in case only: resolved again
        QVERIFY(!icmp.IsResolved);
        icmp.SendEcho();
        icmp.SendEcho();
        QCOMPARE(platform::ResolverCallCount(), base + 2);
        // 2 sends for "printer", 1 after setting the same text, and 2 for "PRINTER": 5 in all.
        QCOMPARE(m_fake->sendCount(), 5);
        icmp.Size = 10; // settings leave the target alone
        icmp.TTL = 3;
        // Changing echo settings does not clear IsResolved; only a new address text does.
        QVERIFY(icmp.IsResolved);
    }

    void unresolvableNameIsAskedEveryEcho()
    {
        TICMP icmp;
        const int base = platform::ResolverCallCount();
        icmp.SetAddress("nowhere");
        QCOMPARE(icmp.SendEcho(), 0);
        QCOMPARE(icmp.SendEcho(), 0);
        // A failed lookup is not cached: every SendEcho asks the resolver again and sends nothing.
        QCOMPARE(platform::ResolverCallCount(), base + 2);
        QCOMPARE(icmp.LastErrorCode, platform::IP_BAD_DESTINATION);
        QCOMPARE(m_fake->sendCount(), 0);
    }

    void lastReplyKeptOnRefusedTarget()
    {
        TICMP icmp;
        icmp.SetAddress("192.168.0.7");
        QCOMPARE(icmp.SendEcho(), 1);
        // A copy is kept so the loop below can prove that refused targets leave LastReply
        // untouched.
        const auto kept = icmp.LastReply;
        const platform::ICMP_ECHO_REPLY h = header(kept);
        QCOMPARE(h.Address, inet_addr("192.168.0.7"));
        QCOMPARE(h.Status, 0u);
        // TTL 99 comes from the fake's reply(99), and DataSize 56 from the default Size.
        QCOMPARE(h.Options.Ttl, uint8_t(99));
        QCOMPARE(h.DataSize, uint16_t(56));

        for (const char* refused : { "nowhere", "255.255.255.255" }) {
            icmp.SetAddress(refused);
            QCOMPARE(icmp.SendEcho(), 0);
            QCOMPARE(icmp.LastErrorCode, platform::IP_BAD_DESTINATION);
            QCOMPARE(icmp.LastReply, kept);
        }
        // A timeout is an echo that reached the service: its header replaces the old one.
        icmp.SetAddress("192.168.0.8");
        icmp.SendEcho();
        // Unlike the refusals above, a timeout replaces LastReply, here with a timed-out status.
        QCOMPARE(header(icmp.LastReply).Status, platform::IP_REQ_TIMED_OUT);
    }

    // The request callback may still change TTL, Flags and Timeout for this echo, not its size.
    void requestCallbackSetsThisEcho()
    {
        TICMP icmp;
        icmp.SetAddress("192.168.0.7");
        icmp.EchoRequestHandler = TIcmpEchoRequestHandler::bind(nullptr, [&icmp](TObject*) {
            // Changes made here reach this echo, except Size: the payload keeps the 56 bytes fixed
            // before the callback ran.
            icmp.TTL = 5;
            icmp.Flags = 2;
            icmp.Timeout = 77;
            icmp.Size = 3;
        });
        icmp.SendEcho();
        const auto r = m_fake->requests().at(0);
        QCOMPARE(r.ttl, uint8_t(5));
        QCOMPARE(r.flags, uint8_t(2));
        QCOMPARE(r.timeout, 77u);
        QCOMPARE(r.data.size(), size_t(56));
    }

    void callbackExceptionsReachTheCaller()
    {
        TICMP icmp;
        icmp.SetAddress("192.168.0.7");
        icmp.EchoRequestHandler
            = TIcmpEchoRequestHandler::bind(nullptr, [](TObject*) { throw Exception("from request"); });
        // The exception leaves SendEcho before the send, so the service sees no request.
        QVERIFY_THROWS_EXCEPTION(Exception, icmp.SendEcho());
        QCOMPARE(m_fake->sendCount(), 0);

        icmp.EchoRequestHandler = {};
        icmp.EchoReplyHandler
            = TIcmpEchoReplyHandler::bind(nullptr, [](TObject*, int32_t) { throw Exception("from reply"); });
        QVERIFY_THROWS_EXCEPTION(Exception, icmp.SendEcho());
        // The reply callback runs after the send and after LastReply is filled, so the reply
        // survives the exception.
        QCOMPARE(m_fake->sendCount(), 1);
        QCOMPARE(header(icmp.LastReply).Options.Ttl, uint8_t(99));
    }

    void constructionFailures_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("creates");
        // The last column counts calls to IcmpCreateFile; only the failed-handle case gets that
        // far.
        QTest::newRow("winsock") << Failure::Winsock << "Error initialising Winsock" << 0;
        QTest::newRow("no module") << Failure::NoModule << "Unable to register icmp.dll" << 0;
        QTest::newRow("no IcmpCreateFile") << Failure::NoCreate << "Error loading dll functions" << 0;
        QTest::newRow("no IcmpCloseHandle") << Failure::NoClose << "Error loading dll functions" << 0;
        QTest::newRow("no IcmpSendEcho") << Failure::NoSend << "Error loading dll functions" << 0;
        QTest::newRow("no handle") << Failure::NoHandle << "Unable to get ping handle" << 1;
    }
    void constructionFailures()
    {
        QFETCH(Failure, failure);
        QFETCH(QString, message);
        QFETCH(int, creates);
        const int startups = platform::StartupCount();
        const int refs = platform::ModuleRefCount("icmp.dll");
        switch (failure) {
        case Failure::Winsock:
            platform::SetStartupFailure(platform::WSASYSNOTREADY);
            break;
        case Failure::NoModule:
            platform::UnregisterModule("icmp.dll");
            break;
        case Failure::NoCreate:
            m_fake->setMissingEntryPoint("IcmpCreateFile");
            break;
        case Failure::NoClose:
            m_fake->setMissingEntryPoint("IcmpCloseHandle");
            break;
        case Failure::NoSend:
            m_fake->setMissingEntryPoint("IcmpSendEcho");
            break;
        case Failure::NoHandle:
            // The create call fails with error code 13, which the test later expects to find in
            // GetLastError.
            m_fake->setCreateFails(true, 13);
            break;
        }
        QString raised;
        // The constructor throws, so no destructor runs; any clean-up checked below must be done
        // by the constructor itself.
        try {
            TICMP icmp;
        } catch (const TICMPException& e) {
            raised = QString::fromStdString(e.Message());
        }
        QCOMPARE(raised, message);
        // Startup and module reference counts return to their starting values, so each failed step
        // undoes what the steps before it did.
        QCOMPARE(platform::StartupCount(), startups);
        QCOMPARE(platform::ModuleRefCount("icmp.dll"), refs);
        QCOMPARE(m_fake->createCount(), creates);
        QCOMPARE(m_fake->closeCount(), 0);
        QCOMPARE(m_fake->openHandles(), 0);
        // No handle stays open in any of the cases, including NoHandle, where create was called
        // once.
        if (failure == Failure::NoHandle)
            QCOMPARE(platform::GetLastError(), 13u); // the service's reason survives the clean-up
    }

    void lifetimeIsBalanced()
    {
        const int startups = platform::StartupCount();
        const int refs = platform::ModuleRefCount("icmp.dll");
        {
            TICMP a;
            TICMP b;
            // Each engine does its own startup and takes its own module reference, so two engines
            // add 2 to each count.
            QCOMPARE(platform::StartupCount(), startups + 2);
            QCOMPARE(platform::ModuleRefCount("icmp.dll"), refs + 2);
            QCOMPARE(m_fake->openHandles(), 2);
        }
        // Destroying both engines releases everything they took; each created handle is closed
        // exactly once.
        QCOMPARE(platform::StartupCount(), startups);
        QCOMPARE(platform::ModuleRefCount("icmp.dll"), refs);
        QCOMPARE(m_fake->createCount(), 2);
        QCOMPARE(m_fake->closeCount(), 2);
    }

private:
    std::unique_ptr<FakeIcmpService> m_fake;
};

QTEST_GUILESS_MAIN(TestIcmp)
#include "tst_icmp.moc"
