/*
 * Tests the beep module in two parts: RenderTone's synthesis and Beep's delivery. RenderTone is
 * checked by measuring pitch from zero crossings and by checking loudness and fades. Beep is
 * checked against a RecordingOutput installed with SetBeepOutput, or intercepted by a hook from
 * SetBeepHook. Each test installs its own output, and cleanup clears the hook afterwards.
 * isSumOfTones checks that what reached the output is exactly the rendered tones overlaid,
 * whatever the timing between threads.
 */
#include "platform/Beep.h"

#include <QtTest>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

using platform::BeepSampleRate;

namespace {

// Stands in for the sound server and keeps every sample it is given.
class RecordingOutput : public platform::BeepOutput
{
public:
    // opens and writes fix what open and write report on every call, so a test can stand in for an
    // unreachable server or a stream that breaks after opening.
    explicit RecordingOutput(bool opens = true, bool writes = true)
        : m_opens(opens)
        , m_writes(writes)
    {
    }

    bool open(uint32_t sampleRate) override
    {
        // One mutex guards every counter and the sample vector, because Beep is called from
        // several threads while the test thread reads through the accessors below.
        std::lock_guard lock(m_mutex);
        ++m_openCount;
        m_rate = sampleRate;
        return m_opens;
    }
    bool write(const int16_t* samples, size_t count) override
    {
        std::lock_guard lock(m_mutex);
        // Samples are appended even when m_writes makes the call report failure, so the vector
        // holds everything ever written, in order.
        m_samples.insert(m_samples.end(), samples, samples + count);
        return m_writes;
    }
    void close() override
    {
        std::lock_guard lock(m_mutex);
        ++m_closeCount;
    }

    int openCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_openCount;
    }
    int closeCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_closeCount;
    }
    uint32_t rate() const
    {
        std::lock_guard lock(m_mutex);
        return m_rate;
    }
    // Returns a copy taken under the lock, so a polling test can inspect it while writes continue.
    std::vector<int16_t> samples() const
    {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }

private:
    mutable std::mutex m_mutex;
    bool m_opens;
    bool m_writes;
    int m_openCount = 0;
    int m_closeCount = 0;
    uint32_t m_rate = 0;
    std::vector<int16_t> m_samples;
};

// Pitch from the spacing of upward zero crossings (interpolated between samples).
double measuredPitch(const std::vector<int16_t>& samples, uint32_t sampleRate)
{
    std::vector<double> crossings;
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        // The crossing is placed by linear interpolation between the two samples: -100 followed by
        // 300 puts it a quarter of the way, at i + 0.25.
        if (samples[i] <= 0 && samples[i + 1] > 0)
            crossings.push_back(i + double(-samples[i]) / (samples[i + 1] - samples[i]));
    }
    // With fewer than two crossings there is no whole period, and the returned 0 fails
    // renderTone's pitch check.
    if (crossings.size() < 2)
        return 0;
    // Whole periods divided by the span they cover: crossings at 0.25, 20.25 and 40.25 are two
    // periods in 40 samples, which is 400 Hz at a rate of 8000.
    return (crossings.size() - 1) * double(sampleRate) / (crossings.back() - crossings.front());
}

size_t countNonZero(const std::vector<int16_t>& samples)
{
    return std::count_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
}

// A template, so it serves both the int16_t samples and the int32_t residual; -1 means every value
// is zero.
template <typename T>
std::ptrdiff_t firstNonZero(const std::vector<T>& samples)
{
    const auto it = std::find_if(samples.begin(), samples.end(), [](T s) { return s != 0; });
    return it == samples.end() ? -1 : it - samples.begin();
}

// True when played is exactly the given tones added at some offsets (in that
// order of onset) with silence everywhere else: nothing lost, doubled or bent.
bool isSumOfTones(const std::vector<int16_t>& played, const std::vector<std::vector<int16_t>>& tones)
{
    // Widened to int32_t so that subtracting tones from overlapped sound cannot overflow.
    std::vector<int32_t> residual(played.begin(), played.end());
    for (const auto& tone : tones) {
        // Aligns the tone's first sound with the earliest sound still left, which is why tones
        // must come in onset order: played [0,0,3,5,0] and tone [0,3,5] give start 2 − 1 = 1, and
        // subtracting there leaves all zeros.
        const auto start = firstNonZero(residual) - firstNonZero(tone);
        // Fails when nothing is left to match, or when the aligned tone would start before the
        // recording or run past its end.
        if (firstNonZero(residual) < 0 || start < 0 || size_t(start) + tone.size() > residual.size())
            return false;
        for (size_t i = 0; i < tone.size(); ++i)
            residual[start + i] -= tone[i];
    }
    // A leftover nonzero sample means something was added, lost or altered.
    return firstNonZero(residual) < 0;
}

} // namespace

class TestBeep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void renderTone_data();
    void renderTone();
    void hookReplacesSound();
    void toneReachesOutput();
    void concurrentTonesArriveIntact();
    void manyThreadsBeepAtOnce();
    void failedOpenIsNotRetriedOnEveryCall();
    void brokenStreamTurnsSilent();
    void withoutSoundServerReturnsFalse();
};

void TestBeep::initTestCase()
{
    // Never reach a real sound server from a test run.
    qputenv("PULSE_SERVER", "unix:/nonexistent/sondrix2-test/native");
}

void TestBeep::cleanup()
{
    // Clearing the hook after each test keeps a hook, and the test variables it captured, from
    // catching the next test's Beep calls.
    platform::SetBeepHook({});
}

void TestBeep::renderTone_data()
{
    QTest::addColumn<uint32_t>("frequency");
    QTest::addColumn<uint32_t>("durationMs");
    QTest::addColumn<uint32_t>("sampleRate");

    // The pitches of the first, second and tenth host found.
    for (uint32_t frequency : { 440u, 480u, 800u }) {
        QTest::addRow("%u Hz, 8 ms", frequency) << frequency << 8u << BeepSampleRate;
        QTest::addRow("%u Hz, 250 ms", frequency) << frequency << 250u << BeepSampleRate;
    }
    // Shows that RenderTone follows its rate argument rather than BeepSampleRate.
    QTest::newRow("440 Hz, 8 ms at 48 kHz") << 440u << 8u << 48000u;
}

void TestBeep::renderTone()
{
    QFETCH(uint32_t, frequency);
    QFETCH(uint32_t, durationMs);
    QFETCH(uint32_t, sampleRate);

    const auto samples = platform::RenderTone(frequency, durationMs, sampleRate);

    // The length is duration times rate, truncated: 8 ms at 48000 Hz gives 384 samples.
    QCOMPARE(samples.size(), size_t(durationMs) * sampleRate / 1000);
    const double pitch = measuredPitch(samples, sampleRate);
    // The pitch must be within 1% of the target, for example 4.4 Hz for 440 Hz.
    QVERIFY2(std::abs(pitch - frequency) < frequency * 0.01, qPrintable(QString::number(pitch)));

    // Audible, not clipped, and faded in and out so that it does not click.
    const int peak = std::abs(*std::max_element(samples.begin(), samples.end(),
                                                [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); }));
    QVERIFY(peak > 5000);
    QVERIFY(peak < 32000);
    // The first and last samples must stay under a fiftieth of the peak: with a peak of 20000 that
    // is below 400.
    QVERIFY(std::abs(samples.front()) < peak / 50);
    QVERIFY(std::abs(samples.back()) < peak / 50);
}

void TestBeep::hookReplacesSound()
{
    auto output = std::make_shared<RecordingOutput>();
    platform::SetBeepOutput(output);
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    // With a hook set, Beep passes each frequency and duration to it and still reports success.
    platform::SetBeepHook([&](uint32_t frequency, uint32_t durationMs) { calls.emplace_back(frequency, durationMs); });

    QVERIFY(platform::Beep(480, 8));
    QVERIFY(platform::Beep(800, 8));

    QCOMPARE(calls, (std::vector<std::pair<uint32_t, uint32_t>> { { 480, 8 }, { 800, 8 } }));
    // The output is never opened while the hook takes the calls.
    QCOMPARE(output->openCount(), 0);
}

void TestBeep::toneReachesOutput()
{
    auto output = std::make_shared<RecordingOutput>();
    platform::SetBeepOutput(output);

    QVERIFY(platform::Beep(800, 8));

    const auto tone = platform::RenderTone(800, 8, BeepSampleRate);
    // Polled, because samples may reach the output after Beep has returned.
    QTRY_VERIFY(isSumOfTones(output->samples(), { tone }));
    QCOMPARE(output->rate(), BeepSampleRate);
    QCOMPARE(output->openCount(), 1);
}

void TestBeep::concurrentTonesArriveIntact()
{
    auto output = std::make_shared<RecordingOutput>();
    platform::SetBeepOutput(output);

    // The barrier releases both threads together, so the two Beep calls race.
    std::barrier start(2);
    auto beep = [&](uint32_t frequency) {
        start.arrive_and_wait();
        return platform::Beep(frequency, 30);
    };
    auto low = std::async(std::launch::async, beep, 440u);
    auto high = std::async(std::launch::async, beep, 800u);
    QVERIFY(low.get());
    QVERIFY(high.get());

    // Whether they overlap or follow each other, the output must be exactly the
    // two tones added at some offsets.
    const auto a = platform::RenderTone(440, 30, BeepSampleRate);
    const auto b = platform::RenderTone(800, 30, BeepSampleRate);
    // The order of onset is unknown, so both orders are accepted.
    QTRY_VERIFY(isSumOfTones(output->samples(), { a, b }) || isSumOfTones(output->samples(), { b, a }));
}

void TestBeep::manyThreadsBeepAtOnce()
{
    auto output = std::make_shared<RecordingOutput>();
    platform::SetBeepOutput(output);

    constexpr int Threads = 24;
    std::atomic<int> succeeded = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t, &succeeded] {
            // t runs from 0 to 23, giving each thread its own pitch from 440 to 1360 Hz.
            for (int i = 0; i < 4; ++i)
                succeeded += platform::Beep(400 + 40 * (t + 1), 8) ? 1 : 0;
        });
    }
    for (auto& thread : threads)
        thread.join();

    QCOMPARE(succeeded.load(), Threads * 4);
    QTRY_VERIFY(countNonZero(output->samples()) > 0);
    // All 96 calls share a single open of the output.
    QCOMPARE(output->openCount(), 1);
}

void TestBeep::failedOpenIsNotRetriedOnEveryCall()
{
    auto output = std::make_shared<RecordingOutput>(/*opens*/ false);
    platform::SetBeepOutput(output);

    constexpr int Calls = 10;
    // With open failing, every Beep reports false.
    for (int i = 0; i < Calls; ++i)
        QVERIFY(!platform::Beep(440, 8));

    QVERIFY(output->openCount() >= 1);
    // Open is retried fewer than ten times over ten calls.
    QVERIFY(output->openCount() < Calls);
    QVERIFY(output->samples().empty());
}

void TestBeep::brokenStreamTurnsSilent()
{
    auto output = std::make_shared<RecordingOutput>(/*opens*/ true, /*writes*/ false);
    platform::SetBeepOutput(output);

    // The first Beep still reports success; the broken stream shows only when it is written to,
    // and the output is then closed once.
    QVERIFY(platform::Beep(440, 8));
    QTRY_COMPARE(output->closeCount(), 1);

    // After the breakage Beep reports false without reopening the output.
    QVERIFY(!platform::Beep(440, 8));
    QCOMPARE(output->openCount(), 1);
}

void TestBeep::withoutSoundServerReturnsFalse()
{
    // With no recording output there is no reachable sound server, because initTestCase pointed
    // PULSE_SERVER at a path that does not exist.
    platform::SetBeepOutput(nullptr);

    // A hang here would show as a call that never comes back.
    auto first = std::async(std::launch::async, [] { return platform::Beep(440, 8); });
    // A zero wait only checks whether the call has finished; QTRY repeats the check until its
    // timeout, so a call that hangs fails here.
    QTRY_VERIFY(first.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(!first.get());
    // A second call shows that the first failure does not leave later calls blocked.
    auto second = std::async(std::launch::async, [] { return platform::Beep(480, 8); });
    QTRY_VERIFY(second.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(!second.get());
}

QTEST_GUILESS_MAIN(TestBeep)
#include "tst_beep.moc"
