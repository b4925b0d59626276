// THostDetails: completes the record of a host that answered with what the
// system knows of it beside the echoes: its MAC address from the neighbour
// table, read at once, the vendor of that address and the host's name. The
// vendor registry is read on a thread of its own the first time a vendor is
// needed, and names are looked up on threads of their own: neither ever holds
// up the thread that spawns the workers, nor a worker's echo.
//
//   THostDetails details(/*names*/ true);
//   details.Inspect(record, [record] { ... record is complete ... });
//   ...                                   // the run's summary is out
//   details.GiveUpAfter(timeoutMs);       // what is still missing then stays unknown
//
// Created, used and destroyed on one thread, which runs a Qt event loop: the
// completions are delivered there. Work still running at destruction is
// abandoned (its threads end on their own and deliver nothing).
#ifndef SONDRIX2_HOSTS_HOSTDETAILS_H
#define SONDRIX2_HOSTS_HOSTDETAILS_H

#include "hosts/HostRecord.h"
#include "hosts/VendorRegistry.h"

#include <array>
#include <functional>
#include <map>
#include <memory>

class QObject;
class QTimer;

class THostDetails
{
public:
    // Name lookups that may run at once; more wait their turn.
    static constexpr int kMaxLookupThreads = 8;

    explicit THostDetails(bool names, std::string vendorDirectory = TVendorRegistry::kDefaultDirectory);
    ~THostDetails();
    THostDetails(const THostDetails&) = delete;
    THostDetails& operator=(const THostDetails&) = delete;

    // Fills in host's MAC address now, and its vendor and name once known.
    // done runs once host is complete: inside this call when nothing is
    // left to wait for, else once it has all come or has been given up.
    void Inspect(const std::shared_ptr<THostRecord>& host, std::function<void()> done);
    // What is still being looked up gets ms more; then each record is
    // complete with what it has.
    void GiveUpAfter(int ms);
    // Records not complete yet.
    size_t Pending() const { return m_pending.size(); }

    // The threads' side, shared with them.
    struct Shared;

private:
    struct Inspection
    {
        std::shared_ptr<THostRecord> host;
        std::function<void()> done;
        bool waitsForName = false;
        bool waitsForVendor = false;
        std::array<uint8_t, 6> mac {};
    };

    static void runLookups(const std::shared_ptr<Shared>& shared);
    static void loadVendors(const std::shared_ptr<Shared>& shared, std::string directory);
    void named(uint64_t id, const std::string& name);
    void vendorsLoaded(std::shared_ptr<TVendorRegistry> vendors);
    // Runs done of a record that waits for nothing more.
    void completeIfReady(uint64_t id);
    void giveUp();

    bool m_names;
    std::string m_vendorDirectory;
    std::shared_ptr<TVendorRegistry> m_vendors; // once read
    bool m_vendorsLoading = false;
    uint64_t m_nextId = 0;
    std::map<uint64_t, Inspection> m_pending; // in the order of Inspect
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_context; // completions arrive through it
    std::unique_ptr<QTimer> m_giveUp;
};

#endif // SONDRIX2_HOSTS_HOSTDETAILS_H
