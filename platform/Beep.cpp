/*
 * Plays sine tones from one detached player thread, so a caller only renders samples and queues
 * them. Beep renders a tone, hands it to the Player and sleeps for its length, unless a hook
 * replaces that whole path. The thread opens the output when tones arrive, mixes all playing tones
 * into chunks of a hundredth of a second, writes them outside the mutex, pads silence after the
 * last tone and closes the output after an idle spell. A failed open or write is stored with its
 * time, and tones arriving within RetryAfter of it are dropped. SetBeepOutput only records a new
 * output; the thread closes the old one and installs it.
 */
#include "platform/Beep.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>
#include <utility>

#ifdef HAVE_PULSE_SIMPLE
#include <pulse/error.h>
#include <pulse/simple.h>
#endif

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A failed server is not asked again before this much time has passed.
constexpr auto RetryAfter = std::chrono::seconds(3);
// An open output with nothing to play for this long is closed and the link becomes Idle.
constexpr auto CloseWhenIdleFor = std::chrono::seconds(4);
// How long a caller waits for the first connection attempt to come out.
constexpr auto ConnectWait = std::chrono::milliseconds(500);
// Tones that waited longer than this for a connection are dropped, not played late.
constexpr auto StaleAfter = std::chrono::milliseconds(250);

// A hundredth of a second of samples, e.g. 480 at 48000 Hz: the unit the thread mixes and writes.
constexpr size_t ChunkSamples = BeepSampleRate / 100;
// Silence written after the last tone, so the server starts playing a tone
// shorter than its start threshold and the stream ends on a quiet buffer.
constexpr int TailChunks = 4;
// About 11468, so two overlapping peaks sum without clipping, while three exceed the int16 range
// and are clamped in mixChunk.
constexpr double Amplitude = 0.35 * std::numeric_limits<int16_t>::max();

class SilentOutput : public BeepOutput
{
public:
    bool open(uint32_t) override { return false; }
    bool write(const int16_t*, size_t) override { return false; }
    void close() override { }
};

#ifdef HAVE_PULSE_SIMPLE
class PulseOutput : public BeepOutput
{
public:
    ~PulseOutput() override { close(); }

    bool open(uint32_t sampleRate) override
    {
        const pa_sample_spec format { PA_SAMPLE_S16LE, sampleRate, 1 };
        // Bytes for ms of audio; e.g. at 48000 Hz, 40 ms gives 48000 * 40 / 1000 * 2 = 3840.
        const auto bytesFor = [sampleRate](uint32_t ms) {
            return static_cast<uint32_t>(sampleRate * ms / 1000 * sizeof(int16_t));
        };
        pa_buffer_attr attr;
        // -1 leaves a field to the server's default; only the target length and the start
        // threshold are set, to keep latency low.
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = bytesFor(40);
        attr.prebuf = bytesFor(10);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        int error = 0;
        m_stream = pa_simple_new(nullptr, "Sondrix2", PA_STREAM_PLAYBACK, nullptr, "beep", &format, nullptr, &attr,
                                 &error);
        return m_stream != nullptr;
    }

    bool write(const int16_t* samples, size_t count) override
    {
        int error = 0;
        // A missing stream or failed write reports false, on which the thread closes the output
        // and marks the link Failed.
        return m_stream && pa_simple_write(m_stream, samples, count * sizeof(int16_t), &error) >= 0;
    }

    void close() override
    {
        if (m_stream) {
            pa_simple_free(m_stream);
            m_stream = nullptr;
        }
    }

private:
    pa_simple* m_stream = nullptr;
};
#endif

std::shared_ptr<BeepOutput> systemOutput()
{
#ifdef HAVE_PULSE_SIMPLE
    return std::make_shared<PulseOutput>();
#else
    return std::make_shared<SilentOutput>();
#endif
}

struct Tone
{
    std::vector<int16_t> samples;
    size_t position = 0;
    Clock::time_point queuedAt;
};

class Player
{
public:
    // Never destroyed: workers that are not awaited may still beep while the
    // program ends.
    static Player& instance()
    {
        static Player* player = new Player;
        return *player;
    }

    // Returns false at once while the last failure is younger than RetryAfter. When the link is
    // Untried or Failed, waits up to ConnectWait for a new open attempt to be counted and returns
    // its result; after a timeout the value is that of the previous attempt, false if none was
    // made.
    bool play(std::vector<int16_t> samples)
    {
        std::unique_lock lock(m_mutex);
        const auto now = Clock::now();
        if (m_link == Link::Failed && now - m_failedAt < RetryAfter)
            return false;
        const bool awaitAttempt = m_link == Link::Untried || m_link == Link::Failed;
        m_incoming.push_back(Tone { std::move(samples), 0, now });
        m_wake.notify_one();
        if (!awaitAttempt)
            return true;
        const uint64_t seen = m_attempts;
        m_attempted.wait_for(lock, ConnectWait, [&] { return m_attempts != seen; });
        return m_lastAttemptOpened;
    }

    void setOutput(std::shared_ptr<BeepOutput> output)
    {
        std::lock_guard lock(m_mutex);
        // A null output selects the system one again; queued tones are dropped, and the thread
        // performs the swap.
        m_nextOutput = output ? std::move(output) : systemOutput();
        m_outputChanged = true;
        m_link = Link::Untried;
        m_incoming.clear();
        m_wake.notify_one();
    }

private:
    // Idle: the stream was closed after a quiet spell; tones are accepted at
    // once and reopen it.
    enum class Link { Untried, Open, Idle, Failed };

    Player()
        : m_thread([this] { run(); })
    {
        m_thread.detach();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        // setOutput may already have run before this thread started; then the swap below installs
        // that output instead.
        if (!m_outputChanged)
            m_output = systemOutput();
        int tail = 0;
        const auto hasWork = [this] { return !m_incoming.empty() || m_outputChanged; };
        for (;;) {
            if (m_outputChanged) {
                auto old = std::exchange(m_output, std::move(m_nextOutput));
                m_outputChanged = false;
                const bool wasOpen = std::exchange(m_open, false);
                m_link = Link::Untried;
                m_playing.clear();
                tail = 0;
                lock.unlock();
                // The old output is closed outside the lock, and only if it was open, so play and
                // setOutput are not held up meanwhile.
                if (old && wasOpen)
                    old->close();
                old.reset();
                lock.lock();
                continue;
            }
            // Nothing is playing, queued or owed as tail silence: a closed output waits for work,
            // an open one waits at most CloseWhenIdleFor before closing.
            if (m_playing.empty() && m_incoming.empty() && tail == 0) {
                if (!m_open) {
                    m_wake.wait(lock, hasWork);
                } else if (!m_wake.wait_for(lock, CloseWhenIdleFor, hasWork)) {
                    closeOutput(lock);
                    m_link = Link::Idle;
                }
                continue;
            }
            if (!m_incoming.empty() && !m_open) {
                // Still inside the retry window, so these tones are dropped instead of trying the
                // open again.
                if (m_link == Link::Failed && Clock::now() - m_failedAt < RetryAfter) {
                    m_incoming.clear();
                    continue;
                }
                auto output = m_output;
                lock.unlock();
                const bool ok = output->open(BeepSampleRate);
                lock.lock();
                if (m_outputChanged) {
                    // Answered for an output that is already replaced: the swap closes it.
                    m_open = ok;
                    continue;
                }
                ++m_attempts;
                m_lastAttemptOpened = ok;
                m_open = ok;
                m_link = ok ? Link::Open : Link::Failed;
                m_attempted.notify_all();
                if (!ok) {
                    m_failedAt = Clock::now();
                    m_incoming.clear();
                    continue;
                }
                // Tones that waited longer than StaleAfter for the open, e.g. during a slow
                // connection, are dropped rather than played late.
                const auto staleBefore = Clock::now() - StaleAfter;
                std::erase_if(m_incoming, [&](const Tone& tone) { return tone.queuedAt < staleBefore; });
            }
            for (auto& tone : m_incoming)
                m_playing.push_back(std::move(tone));
            m_incoming.clear();

            lock.unlock();
            const bool sounding = mixChunk();
            const bool written = m_output->write(m_chunk.data(), m_chunk.size());
            lock.lock();
            if (!written) {
                closeOutput(lock);
                m_link = Link::Failed;
                m_failedAt = Clock::now();
                m_playing.clear();
                m_incoming.clear();
                tail = 0;
                continue;
            }
            // While any tone sounds, tail is reset to TailChunks; after the last one ends, four
            // silent chunks are written before the idle wait can begin.
            tail = sounding ? TailChunks : tail - 1;
        }
    }

    // Player thread, lock released: adds the next chunk of every playing tone.
    bool mixChunk()
    {
        std::array<int32_t, ChunkSamples> sum {};
        bool sounding = false;
        for (auto& tone : m_playing) {
            // The last chunk of a tone may be short; the remaining slots of sum stay zero, so that
            // chunk is padded with silence.
            const size_t n = std::min(ChunkSamples, tone.samples.size() - tone.position);
            for (size_t i = 0; i < n; ++i)
                sum[i] += tone.samples[tone.position + i];
            tone.position += n;
            sounding = sounding || n > 0;
        }
        std::erase_if(m_playing, [](const Tone& tone) { return tone.position >= tone.samples.size(); });
        // Sums are clamped, not wrapped, to int16; e.g. three peaks of 11468 give 34404, written
        // as 32767.
        for (size_t i = 0; i < ChunkSamples; ++i)
            m_chunk[i] = static_cast<int16_t>(std::clamp<int32_t>(sum[i], std::numeric_limits<int16_t>::min(),
                                                                  std::numeric_limits<int16_t>::max()));
        return sounding;
    }

    void closeOutput(std::unique_lock<std::mutex>& lock)
    {
        m_open = false;
        auto output = m_output;
        lock.unlock();
        output->close();
        lock.lock();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_attempted;
    std::deque<Tone> m_incoming;
    Link m_link = Link::Untried;
    Clock::time_point m_failedAt;
    uint64_t m_attempts = 0;
    bool m_lastAttemptOpened = false;
    std::shared_ptr<BeepOutput> m_nextOutput;
    bool m_outputChanged = false;

    // Player thread only (m_open and m_output are also read under the lock).
    std::shared_ptr<BeepOutput> m_output;
    bool m_open = false;
    std::vector<Tone> m_playing;
    std::array<int16_t, ChunkSamples> m_chunk {};

    std::thread m_thread;
};

std::mutex g_hookMutex;
BeepHook g_hook;

} // namespace

std::vector<int16_t> RenderTone(uint32_t frequencyHz, uint32_t durationMs, uint32_t sampleRate)
{
    // Computed in 64 bits so long durations at high rates cannot overflow; e.g. 100 ms at 8000 Hz
    // gives 800 samples.
    const size_t count = static_cast<uint64_t>(durationMs) * sampleRate / 1000;
    std::vector<int16_t> samples(count);
    // Raised-cosine fades of 2 ms, shorter for very short tones.
    const size_t fade = std::min<size_t>(sampleRate / 500, count / 4);
    // Phase step per sample in radians; e.g. 1000 Hz at 8000 Hz advances pi/4 each sample.
    const double step = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    for (size_t i = 0; i < count; ++i) {
        // Distance to the nearer end, so attack and release share one curve; e.g. with fade 16,
        // sample 4 gets 0.5 - 0.5 cos(pi/4), about 0.146.
        const size_t edge = std::min(i, count - 1 - i);
        const double envelope = edge < fade ? 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade) : 1.0;
        samples[i] = static_cast<int16_t>(std::lround(Amplitude * envelope * std::sin(step * i)));
    }
    return samples;
}

bool Beep(uint32_t frequencyHz, uint32_t durationMs)
{
    BeepHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        // The hook is copied and called outside the mutex, so a hook may itself call SetBeepHook
        // without deadlock.
        hook = g_hook;
    }
    if (hook) {
        hook(frequencyHz, durationMs);
        return true;
    }
    try {
        // The first tone starts the player thread, which the system may refuse
        // (thread or process limits); later tones try again.
        if (!Player::instance().play(RenderTone(frequencyHz, durationMs, BeepSampleRate)))
            return false;
    } catch (...) {
        return false;
    }
    // Sleeping for the tone's length makes Beep return about when the tone has finished, like a
    // blocking beep.
    std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
    return true;
}

void SetBeepHook(BeepHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

void SetBeepOutput(std::shared_ptr<BeepOutput> output)
{
    Player::instance().setOutput(std::move(output));
}

} // namespace platform
