/*
 * Serves the ICMP echo module's entry points from plain functions that all read and change one
 * process-wide FakeState under its mutex. Tests script per-destination answers, answer sequences,
 * IPv6 group repliers and create failures through FakeIcmpService members. fakeSend and fakeSend6
 * record each call, pick an answer, may wait, and fill the caller's reply buffer. Handles come
 * from fakeCreate and stay valid until fakeClose erases them, which also drops their per-handle
 * echo counts. stop() raises the stop flag and the eventfd so that blocked senders return, and
 * reset() lowers both again.
 */
#include "tests/support/FakeIcmpService.h"

#include "platform/EchoCancel.h"
#include "platform/IcmpService.h"
#include "platform/Library.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace {

using platform::HANDLE;

// The entry points are plain functions, so the fake's state is process-wide.
struct FakeState
{
    // Guards every field below, because entry points and scripting members may run on different
    // threads at once.
    mutable std::mutex mutex;
    // Notified by stop() to end the timed waits in fakeSend that have no cancel descriptor to
    // poll.
    std::condition_variable wake;
    std::map<uint32_t, FakeIcmpService::Answer> answers;
    // Checked before answers in fakeSend; setAnswer and setAnswers each erase the other's entry,
    // so a destination has at most one of the two.
    std::map<uint32_t, std::vector<FakeIcmpService::Answer>> sequences;
    // Echoes sent so far on one handle to one destination (for sequences).
    std::map<std::pair<HANDLE, uint32_t>, size_t> sentOnHandle;
    FakeIcmpService::Answer defaultAnswer = FakeIcmpService::noReply();
    std::vector<FakeIcmpService::Request> requests;
    std::set<HANDLE> open;
    // Each successful create hands out the current value and counts up, so handles are distinct;
    // reset() does not rewind it.
    HANDLE nextHandle = 0x1000;
    int creates = 0;
    int closes = 0;
    int sends = 0;
    // Number of senders currently inside a delay; only fakeSend's wait changes it.
    int inProgress = 0;
    bool createFails = false;
    uint32_t createError = 1;
    std::map<std::string, std::vector<std::vector<std::string>>> groups;
    std::map<HANDLE, size_t> groupEchoes; // echoes sent so far on one IPv6 handle
    bool create6Fails = false;
    uint32_t create6Error = 1;
    // Set by stop() and cleared by reset(); it ends the condition-variable wait loop in fakeSend.
    bool stopped = false;
    // Readable while stopped: wakes waits that poll a caller's cancel as well.
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

// A misuse of the fake by a test ends the test program, in every build type.
void require(bool condition, const char* misuse)
{
    if (!condition) {
        std::fprintf(stderr, "FakeIcmpService: %s\n", misuse);
        std::abort();
    }
}

// Never freed: a thread that is still inside an entry point when the fake goes
// away must not touch freed memory.
FakeState* const g_state = new FakeState;
// Enforces the one-instance rule; the constructor sets it and the destructor clears it, without
// the mutex.
bool g_installed = false;

// Converts dotted text to the network-byte-order value the entry points receive; anything
// inet_pton rejects, such as an IPv6 text or a host name, aborts through require.
uint32_t parseAddress(const std::string& text)
{
    in_addr a {};
    require(inet_pton(AF_INET, text.c_str(), &a) == 1, "takes dotted addresses only");
    return a.s_addr;
}

// Reverse of parseAddress; it fills Request::destinationText.
std::string dotted(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a {};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// IcmpCreateFile: counts every call, failing ones included, and on failure returns
// INVALID_HANDLE_VALUE with the scripted last error.
HANDLE fakeCreate()
{
    std::lock_guard lock(g_state->mutex);
    ++g_state->creates;
    if (g_state->createFails) {
        platform::SetLastError(g_state->createError);
        return platform::INVALID_HANDLE_VALUE;
    }
    const HANDLE h = g_state->nextHandle++;
    g_state->open.insert(h);
    platform::SetLastError(0);
    return h;
}

// IcmpCloseHandle: returns 1 only for a handle in the open set and counts only those closes; it
// removes every sentOnHandle entry keyed by this handle, for any destination, along with its
// groupEchoes count.
int fakeClose(HANDLE handle)
{
    std::lock_guard lock(g_state->mutex);
    if (g_state->open.erase(handle) == 0) {
        platform::SetLastError(6); // invalid handle
        return 0;
    }
    std::erase_if(g_state->sentOnHandle, [handle](const auto& entry) { return entry.first.first == handle; });
    g_state->groupEchoes.erase(handle);
    ++g_state->closes;
    platform::SetLastError(0);
    return 1;
}

// Ends an echo that failed. When the buffer holds at least one ICMP_ECHO_REPLY, it writes a header
// carrying only the address and status. It then sets the status as the last error and returns 0 as
// the echo count.
uint32_t finish(void* replyBuffer, uint32_t replySize, uint32_t address, uint32_t status)
{
    if (replyBuffer && replySize >= sizeof(platform::ICMP_ECHO_REPLY)) {
        platform::ICMP_ECHO_REPLY header {};
        header.Address = address;
        header.Status = status;
        std::memcpy(replyBuffer, &header, sizeof header);
    }
    platform::SetLastError(status);
    return 0;
}

// Until the cancel is raised, stop() is called or waitMs have passed.
void waitForCancelOrStop(int cancelFd, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Rounds the remaining time up so a fraction of a millisecond still polls once instead of
        // returning: 0.4 ms left becomes 1.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        pollfd fds[2] = { { cancelFd, POLLIN, 0 }, { g_state->stopFd, POLLIN, 0 } };
        // The timeout of poll is an int, so the remaining milliseconds are clamped to INT32_MAX.
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
        // Any readable descriptor ends the wait. EINTR loops to recompute the remaining time,
        // while other poll errors return at once.
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return;
    }
}

// IcmpSendEcho: records the call before checking the handle, so sends on a closed or unknown
// handle still appear in requests() and sendCount().
uint32_t fakeSend(HANDLE handle, uint32_t destination, const void* requestData, uint16_t requestSize,
    const platform::IP_OPTION_INFORMATION* options, void* replyBuffer, uint32_t replySize, uint32_t timeout)
{
    // Built before taking the mutex; ttl, tos, flags and optionsSize stay zero when no options are
    // passed.
    FakeIcmpService::Request request {};
    request.handle = handle;
    request.destination = destination;
    request.destinationText = dotted(destination);
    if (requestData && requestSize > 0) {
        const auto* bytes = static_cast<const uint8_t*>(requestData);
        request.data.assign(bytes, bytes + requestSize);
    }
    if (options) {
        request.ttl = options->Ttl;
        request.tos = options->Tos;
        request.flags = options->Flags;
        request.optionsSize = options->OptionsSize;
    }
    request.timeout = timeout;
    request.replySize = replySize;

    std::unique_lock lock(g_state->mutex);
    ++g_state->sends;
    g_state->requests.push_back(request);
    if (!g_state->open.count(handle)) {
        platform::SetLastError(6);
        return 0;
    }
    FakeIcmpService::Answer answer = g_state->defaultAnswer;
    if (const auto seq = g_state->sequences.find(destination); seq != g_state->sequences.end()) {
        // The per-(handle, destination) count is read, then incremented, so the first echo gets
        // index 0. With three answers, the sixth echo has sent 5, and min(5, 2) picks the last
        // answer. setAnswers rejects an empty list, so size() - 1 never wraps.
        const size_t sent = g_state->sentOnHandle[{ handle, destination }]++;
        answer = seq->second[std::min(sent, seq->second.size() - 1)];
    } else if (const auto it = g_state->answers.find(destination); it != g_state->answers.end()) {
        answer = it->second;
    }

    // A reply is late when its delay exceeds the request timeout: delayMs 500 with timeout 200
    // waits 200 ms and then reports a timeout. NoReply and Error answers wait their full delayMs
    // whatever the timeout.
    const bool late = answer.kind == FakeIcmpService::Answer::Kind::Reply && answer.delayMs > 0
        && static_cast<uint32_t>(answer.delayMs) > timeout;
    const int waitMs = late ? static_cast<int>(std::min<uint32_t>(timeout, INT32_MAX)) : answer.delayMs;
    // A caller that watches a cancel (the real service's contract): a raised
    // cancel ends the wait, and the echo goes unanswered.
    platform::EchoCancel* const cancel = platform::ThreadEchoCancel();
    // A cancel that was already raised skips the wait, as does a zero or negative delay.
    if (waitMs > 0 && !(cancel && cancel->Cancelled())) {
        ++g_state->inProgress;
        const int cancelFd = cancel ? cancel->WaitDescriptor() : -1;
        // With both descriptors, the wait runs unlocked in poll, so other threads can use the
        // service and stop() can write stopFd meanwhile.
        if (cancelFd >= 0 && g_state->stopFd >= 0) {
            lock.unlock();
            waitForCancelOrStop(cancelFd, waitMs);
            lock.lock();
        } else {
            // Without a descriptor a raised cancel is noticed within a slice.
            using Clock = std::chrono::steady_clock;
            const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
            // Without a cancel, the loop sleeps the whole delay in one wait, woken early only by
            // stop()'s notify_all; with one, it rechecks Cancelled() every 20 ms.
            const auto slice = cancel ? std::chrono::milliseconds(20) : std::chrono::milliseconds(waitMs);
            for (auto now = Clock::now(); !g_state->stopped && !(cancel && cancel->Cancelled()) && now < deadline;
                 now = Clock::now())
                g_state->wake.wait_until(lock, std::min(deadline, now + slice));
        }
        --g_state->inProgress;
    }
    lock.unlock();

    // A cancel raised before or during the wait overrides every scripted answer, Reply included.
    if (cancel && cancel->Cancelled())
        return finish(replyBuffer, replySize, 0, platform::IP_REQ_TIMED_OUT);
    if (late || answer.kind == FakeIcmpService::Answer::Kind::NoReply)
        return finish(replyBuffer, replySize, 0, platform::IP_REQ_TIMED_OUT);
    if (answer.kind == FakeIcmpService::Answer::Kind::Error)
        return finish(replyBuffer, replySize, destination, answer.errorCode);

    // Room for the header plus the echoed request bytes: a 32-byte request needs
    // sizeof(ICMP_ECHO_REPLY) + 32.
    const uint32_t needed = sizeof(platform::ICMP_ECHO_REPLY) + requestSize;
    if (!replyBuffer || replySize < needed)
        return finish(replyBuffer, replySize, 0, platform::IP_BUF_TOO_SMALL);
    platform::ICMP_ECHO_REPLY header {};
    header.Address = destination;
    header.Status = platform::IP_SUCCESS;
    // A negative delay is reported as a zero round-trip time.
    header.RoundTripTime = static_cast<uint32_t>(std::max(answer.delayMs, 0));
    header.DataSize = requestSize;
    header.Reserved = 1;
    // Data holds the offset of the echoed bytes, which sit right after the header in the buffer.
    header.Data = sizeof(platform::ICMP_ECHO_REPLY);
    header.Options.Ttl = answer.replyTtl;
    auto* out = static_cast<uint8_t*>(replyBuffer);
    std::memcpy(out, &header, sizeof header);
    if (requestSize > 0)
        std::memcpy(out + sizeof header, requestData, requestSize);
    platform::SetLastError(0);
    return 1;
}

// Icmp6CreateFile: its own failure switch is checked first and counts the call. Otherwise it goes
// through fakeCreate, which counts the call itself and also honours IcmpCreateFile's failure
// switch. The inner scope releases the mutex first, because fakeCreate locks the same
// non-recursive std::mutex.
HANDLE fakeCreate6()
{
    {
        std::lock_guard lock(g_state->mutex);
        if (g_state->create6Fails) {
            ++g_state->creates;
            platform::SetLastError(g_state->create6Error);
            return platform::INVALID_HANDLE_VALUE;
        }
    }
    return fakeCreate();
}

// Icmp6SendEcho2: answers at once, without recording a Request or waiting, and returns the number
// of reply records written. The destination is matched as inet_ntop's canonical text, so a group
// must be scripted in that form, e.g. "ff02::1".
uint32_t fakeSend6(HANDLE handle, const platform::IPV6_ADDRESS_EX* destination, const void*, uint16_t,
    const platform::IP_OPTION_INFORMATION*, void* replyBuffer, uint32_t replySize, uint32_t)
{
    std::lock_guard lock(g_state->mutex);
    ++g_state->sends;
    if (!g_state->open.count(handle)) {
        platform::SetLastError(6);
        return 0;
    }
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, destination->Address, text, sizeof text);
    const auto group = g_state->groups.find(text);
    if (group == g_state->groups.end()) {
        platform::SetLastError(platform::IP_REQ_TIMED_OUT);
        return 0;
    }
    // Echo n on a handle takes repliers[n], and the last list holds for further echoes, as with
    // fakeSend's sequences.
    const size_t echo = g_state->groupEchoes[handle]++;
    const std::vector<std::string>& repliers = group->second[std::min(echo, group->second.size() - 1)];
    // Only whole records fit. A buffer worth 2.5 records holds 2, so with 5 repliers count is 2
    // and the last error is IP_BUF_TOO_SMALL.
    const size_t capacity = replySize / sizeof(platform::ICMPV6_ECHO_REPLY);
    const size_t count = std::min(repliers.size(), capacity);
    auto* out = static_cast<platform::ICMPV6_ECHO_REPLY*>(replyBuffer);
    for (size_t i = 0; i < count; ++i) {
        out[i] = {};
        inet_pton(AF_INET6, repliers[i].c_str(), out[i].Address.Address);
        out[i].Address.ScopeId = destination->ScopeId;
    }
    // Zero records, whether from an empty replier list or a buffer too small for one record,
    // report a timeout even though the group is known.
    platform::SetLastError(count == 0                 ? platform::IP_REQ_TIMED_OUT
            : repliers.size() > capacity ? platform::IP_BUF_TOO_SMALL
                                         : platform::IP_SUCCESS);
    return static_cast<uint32_t>(count);
}

// Registers the module with every entry point except the one named by missing, if any of them has
// that name.
void registerFake(const std::string& missing)
{
    platform::ModuleExports exports {
        { "IcmpCreateFile", reinterpret_cast<platform::FARPROC>(&fakeCreate) },
        { "IcmpCloseHandle", reinterpret_cast<platform::FARPROC>(&fakeClose) },
        { "IcmpSendEcho", reinterpret_cast<platform::FARPROC>(&fakeSend) },
        { "Icmp6CreateFile", reinterpret_cast<platform::FARPROC>(&fakeCreate6) },
        { "Icmp6SendEcho2", reinterpret_cast<platform::FARPROC>(&fakeSend6) },
    };
    exports.erase(missing);
    platform::RegisterModule("icmp.dll", exports);
}

} // namespace

FakeIcmpService::Answer FakeIcmpService::reply(uint8_t replyTtl, int delayMs)
{
    return Answer { Answer::Kind::Reply, replyTtl, 0, delayMs };
}

FakeIcmpService::Answer FakeIcmpService::noReply(int delayMs)
{
    return Answer { Answer::Kind::NoReply, 0, platform::IP_REQ_TIMED_OUT, delayMs };
}

FakeIcmpService::Answer FakeIcmpService::error(uint32_t code, int delayMs)
{
    return Answer { Answer::Kind::Error, 0, code, delayMs };
}

// reset() keeps handles, so the constructor also empties the open set; handles from an earlier
// instance are then unknown to this one.
FakeIcmpService::FakeIcmpService()
{
    require(!g_installed, "only one at a time");
    g_installed = true;
    reset();
    {
        std::lock_guard lock(g_state->mutex);
        g_state->open.clear();
    }
    registerFake({});
}

FakeIcmpService::~FakeIcmpService()
{
    // Restores the real module first, then ends delays so threads still inside fakeSend return;
    // g_state outlives the object, so those threads still find valid state.
    platform::RegisterIcmpService();
    stop();
    g_installed = false;
}

void FakeIcmpService::setAnswer(const std::string& address, const Answer& answer)
{
    std::lock_guard lock(g_state->mutex);
    const uint32_t destination = parseAddress(address);
    // Replaces any sequence for the same destination, so this one answer applies to every later
    // echo.
    g_state->answers[destination] = answer;
    g_state->sequences.erase(destination);
}

void FakeIcmpService::setAnswers(const std::string& address, const std::vector<Answer>& answers)
{
    require(!answers.empty(), "a sequence of answers needs at least one");
    std::lock_guard lock(g_state->mutex);
    const uint32_t destination = parseAddress(address);
    // Replaces any single answer. sentOnHandle is not cleared, so a handle that already sent two
    // echoes to the address starts at answers[2], or at the last answer if the list is shorter.
    g_state->sequences[destination] = answers;
    g_state->answers.erase(destination);
}

void FakeIcmpService::setDefaultAnswer(const Answer& answer)
{
    std::lock_guard lock(g_state->mutex);
    g_state->defaultAnswer = answer;
}

void FakeIcmpService::setCreateFails(bool fails, uint32_t lastError)
{
    std::lock_guard lock(g_state->mutex);
    g_state->createFails = fails;
    g_state->createError = lastError;
}

void FakeIcmpService::setGroupRepliers(const std::string& group, const std::vector<std::vector<std::string>>& repliers)
{
    assert(!repliers.empty());
    std::lock_guard lock(g_state->mutex);
    g_state->groups[group] = repliers;
}

void FakeIcmpService::setCreate6Fails(bool fails, uint32_t lastError)
{
    std::lock_guard lock(g_state->mutex);
    g_state->create6Fails = fails;
    g_state->create6Error = lastError;
}

void FakeIcmpService::setMissingEntryPoint(const std::string& name)
{
    registerFake(name);
}

void FakeIcmpService::stop()
{
    {
        std::lock_guard lock(g_state->mutex);
        g_state->stopped = true;
        const uint64_t one = 1;
        // The eventfd only needs a nonzero counter to stay readable; reset() reads it back to
        // zero.
        if (g_state->stopFd >= 0)
            (void)!::write(g_state->stopFd, &one, sizeof one);
    }
    // Notified after the mutex is released; stopped is already true, so any waiter that wakes sees
    // it.
    g_state->wake.notify_all();
}

std::vector<FakeIcmpService::Request> FakeIcmpService::requests() const
{
    std::lock_guard lock(g_state->mutex);
    return g_state->requests;
}

std::vector<FakeIcmpService::Request> FakeIcmpService::requestsTo(const std::string& address) const
{
    // Parsed before locking, and requests are matched by numeric address, not by their stored
    // text.
    const uint32_t destination = parseAddress(address);
    std::lock_guard lock(g_state->mutex);
    std::vector<Request> result;
    for (const Request& r : g_state->requests)
        if (r.destination == destination)
            result.push_back(r);
    return result;
}

int FakeIcmpService::createCount() const
{
    std::lock_guard lock(g_state->mutex);
    return g_state->creates;
}

int FakeIcmpService::closeCount() const
{
    std::lock_guard lock(g_state->mutex);
    return g_state->closes;
}

int FakeIcmpService::sendCount() const
{
    std::lock_guard lock(g_state->mutex);
    return g_state->sends;
}

int FakeIcmpService::openHandles() const
{
    std::lock_guard lock(g_state->mutex);
    return static_cast<int>(g_state->open.size());
}

int FakeIcmpService::sendsInProgress() const
{
    std::lock_guard lock(g_state->mutex);
    return g_state->inProgress;
}

// Leaves open, nextHandle, inProgress and both create error codes as they are.
void FakeIcmpService::reset()
{
    std::lock_guard lock(g_state->mutex);
    g_state->answers.clear();
    g_state->sequences.clear();
    g_state->sentOnHandle.clear();
    g_state->defaultAnswer = noReply();
    g_state->requests.clear();
    g_state->creates = g_state->closes = g_state->sends = 0;
    g_state->createFails = false;
    g_state->groups.clear();
    g_state->groupEchoes.clear();
    g_state->create6Fails = false;
    g_state->stopped = false;
    uint64_t count = 0;
    // Drains the eventfd so an earlier stop() does not end later waits; the descriptor is
    // nonblocking, so the read just fails when nothing was written.
    if (g_state->stopFd >= 0)
        (void)!::read(g_state->stopFd, &count, sizeof count);
}
