/*
 * Checks the module loader: icmp.dll is built in with its three echo exports, each load and free
 * moves a per-name reference count, registering a name again replaces its exports, and
 * unregistering stops new loads while handles already held can still be freed.
 */
#include "platform/IcmpApi.h"
#include "platform/Library.h"

#include <QTest>

using namespace platform;

namespace {
// Returns a known value, so a pointer fetched through GetProcAddress can be shown to reach this
// function.
int answer()
{
    return 42;
}
}

class TestLibrary : public QObject
{
    Q_OBJECT

private slots:
    void echoServiceIsBuiltIn()
    {
        // Counting from the current value keeps the check right whatever other loads already hold
        // references.
        const int base = ModuleRefCount("icmp.dll");
        HMODULE module = LoadLibraryA("icmp.dll");
        QVERIFY(module);
        QCOMPARE(ModuleRefCount("icmp.dll"), base + 1);
        for (const char* name : { "IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho" })
            QVERIFY2(GetProcAddress(module, name), name);
        QVERIFY(!GetProcAddress(module, "IcmpSendEcho2"));
        QVERIFY(FreeLibrary(module));
        QCOMPARE(ModuleRefCount("icmp.dll"), base);
    }

    void unknownModule()
    {
        // Clearing the error first shows that the expected code comes from this failed load and
        // not from an earlier call.
        SetLastError(0);
        QVERIFY(!LoadLibraryA("wsock32.dll"));
        QCOMPARE(GetLastError(), 126u);
        QVERIFY(!LoadLibraryA(nullptr));
    }

    void referencesAreCounted()
    {
        RegisterModule("test.dll", { { "answer", reinterpret_cast<FARPROC>(&answer) } });
        HMODULE a = LoadLibraryA("test.dll");
        HMODULE b = LoadLibraryA("test.dll");
        // Two loads of one name give the same handle, counted twice.
        QVERIFY(a && a == b);
        QCOMPARE(ModuleRefCount("test.dll"), 2);
        auto fn = reinterpret_cast<int (*)()>(GetProcAddress(a, "answer"));
        QVERIFY(fn);
        QCOMPARE(fn(), 42);
        QVERIFY(FreeLibrary(a));
        QVERIFY(FreeLibrary(b));
        QCOMPARE(ModuleRefCount("test.dll"), 0);
        QVERIFY(!FreeLibrary(a)); // no reference left to drop
    }

    void replacedAndRemovedModules()
    {
        RegisterModule("swap.dll", { { "answer", reinterpret_cast<FARPROC>(&answer) } });
        HMODULE held = LoadLibraryA("swap.dll");
        // An empty export table replaces the old one, even for a handle taken before.
        RegisterModule("swap.dll", {});
        QVERIFY(!GetProcAddress(held, "answer"));
        UnregisterModule("swap.dll");
        QVERIFY(!LoadLibraryA("swap.dll"));
        // A handle loaded before the removal is still released normally.
        QCOMPARE(ModuleRefCount("swap.dll"), 1);
        QVERIFY(FreeLibrary(held));
        QCOMPARE(ModuleRefCount("swap.dll"), 0);
        // A name never registered counts zero.
        QCOMPARE(ModuleRefCount("never.dll"), 0);
    }
};

QTEST_GUILESS_MAIN(TestLibrary)
#include "tst_library.moc"
