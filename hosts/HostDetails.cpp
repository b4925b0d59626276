#include "hosts/HostDetails.h"

#include "platform/HostLookup.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

// The queue of name lookups and the way back to the owner. A lookup thread
// ends once the queue has stayed empty for kIdleEnd; closed (set by the
// owner's destructor) ends them at once, drops what is queued and every
// answer still to come.
struct THostDetails::Shared
{
    // A sweep's hosts answer a few milliseconds apart: a thread that waits
    // for the next one costs less than a thread started for each.
    static constexpr std::chrono::milliseconds kIdleEnd { 1000 };

    std::mutex lock;
    std::condition_variable work; // the queue grew, or closed was set
    std::deque<std::pair<uint64_t, std::string>> queue;
    int threads = 0;
    int idle = 0; // threads waiting for work
    bool closed = false;
    QObject* context = nullptr; // the owner's, valid while !closed
    THostDetails* owner = nullptr;

    // Runs call on the owner's thread, unless the owner is gone. Caller holds lock.
    template <typename Call> void deliver(Call call)
    {
        if (closed)
            return;
        QMetaObject::invokeMethod(context, [owner = owner, call = std::move(call)]() mutable { call(*owner); },
            Qt::QueuedConnection);
    }
};

namespace {

// Starts a detached thread; false when the system refuses one.
template <typename... Args> bool startThread(Args&&... args)
{
    try {
        std::thread(std::forward<Args>(args)...).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

THostDetails::THostDetails(bool names, std::string vendorDirectory)
    : m_names(names)
    , m_vendorDirectory(std::move(vendorDirectory))
    , m_shared(std::make_shared<Shared>())
    , m_context(std::make_unique<QObject>())
    , m_giveUp(std::make_unique<QTimer>())
{
    m_shared->context = m_context.get();
    m_shared->owner = this;
    m_giveUp->setSingleShot(true);
    QObject::connect(m_giveUp.get(), &QTimer::timeout, m_context.get(), [this] { giveUp(); });
}

THostDetails::~THostDetails()
{
    {
        const std::lock_guard lock(m_shared->lock);
        m_shared->closed = true;
        m_shared->queue.clear();
    }
    m_shared->work.notify_all();
    // Answers already posted to the context are dropped with it.
    m_giveUp.reset();
    m_context.reset();
}

void THostDetails::Inspect(const std::shared_ptr<THostRecord>& host, std::function<void()> done)
{
    const uint64_t id = m_nextId++;
    Inspection& inspection = m_pending.emplace(id, Inspection { host, std::move(done) }).first->second;
    if (!host->Ip.empty()) {
        if (const std::optional<platform::MacAddress> mac = platform::NeighbourMac(host->Ip)) {
            host->Mac = FormatMac(*mac);
            if (m_vendors) {
                host->Vendor = m_vendors->Vendor(*mac);
            } else if (!((*mac)[0] & 0x02)) { // a locally administered address has no vendor
                inspection.waitsForVendor = true;
                inspection.mac = *mac;
                if (!m_vendorsLoading)
                    m_vendorsLoading = startThread(loadVendors, m_shared, m_vendorDirectory);
                if (!m_vendorsLoading)
                    inspection.waitsForVendor = false;
            }
        }
    }
    if (m_names && !host->Ip.empty()) {
        const std::lock_guard lock(m_shared->lock);
        m_shared->queue.emplace_back(id, host->Ip);
        inspection.waitsForName = true;
        // A waiting thread takes it, else a new one. Without a thread the
        // lookup waits for a running one, or is given up.
        if (m_shared->idle >= static_cast<int>(m_shared->queue.size()))
            m_shared->work.notify_one();
        else if (m_shared->threads < kMaxLookupThreads && startThread(runLookups, m_shared))
            ++m_shared->threads;
    }
    completeIfReady(id);
}

void THostDetails::GiveUpAfter(int ms)
{
    if (!m_pending.empty() && !m_giveUp->isActive())
        m_giveUp->start(std::max(ms, 0));
}

void THostDetails::completeIfReady(uint64_t id)
{
    const auto found = m_pending.find(id);
    if (found == m_pending.end() || found->second.waitsForName || found->second.waitsForVendor)
        return;
    const std::function<void()> done = std::move(found->second.done);
    m_pending.erase(found);
    if (done)
        done();
}

void THostDetails::named(uint64_t id, const std::string& name)
{
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return; // given up already
    found->second.host->Name = name;
    found->second.waitsForName = false;
    completeIfReady(id);
}

void THostDetails::vendorsLoaded(std::shared_ptr<TVendorRegistry> vendors)
{
    m_vendors = std::move(vendors);
    std::vector<uint64_t> waiting;
    for (auto& [id, inspection] : m_pending) {
        if (!inspection.waitsForVendor)
            continue;
        inspection.host->Vendor = m_vendors->Vendor(inspection.mac);
        inspection.waitsForVendor = false;
        waiting.push_back(id);
    }
    for (uint64_t id : waiting)
        completeIfReady(id);
}

void THostDetails::giveUp()
{
    {
        // Nothing still queued is started any more.
        const std::lock_guard lock(m_shared->lock);
        m_shared->queue.clear();
    }
    // In the order the hosts were inspected.
    std::map<uint64_t, Inspection> pending;
    pending.swap(m_pending);
    for (auto& [id, inspection] : pending) {
        if (inspection.done)
            inspection.done();
    }
}

void THostDetails::loadVendors(const std::shared_ptr<Shared>& shared, std::string directory)
{
    auto vendors = std::make_shared<TVendorRegistry>(std::move(directory));
    vendors->Load();
    const std::lock_guard lock(shared->lock);
    shared->deliver([vendors](THostDetails& owner) { owner.vendorsLoaded(vendors); });
}

void THostDetails::runLookups(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->lock);
    for (;;) {
        ++shared->idle;
        const bool hasWork = shared->work.wait_for(
            lock, Shared::kIdleEnd, [&shared] { return shared->closed || !shared->queue.empty(); });
        --shared->idle;
        if (!hasWork || shared->closed) {
            --shared->threads;
            return;
        }
        const std::pair<uint64_t, std::string> next = std::move(shared->queue.front());
        shared->queue.pop_front();
        lock.unlock();
        const std::string name = platform::ReverseName(next.second);
        lock.lock();
        shared->deliver([id = next.first, name](THostDetails& owner) { owner.named(id, name); });
    }
}
