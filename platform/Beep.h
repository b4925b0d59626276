// Beep: a short sine tone through the system's sound output. One process-wide
// player mixes the tones that many threads hand it at once; the caller is held
// for the tone's duration. Without a sound server or device it stays silent.
//
// The player is a thread of its own, started by the first Beep. It owns the one
// playback stream (mono, signed 16-bit, BeepSampleRate), opens it when a tone
// arrives, closes it after a few idle seconds, and after a failed open or a
// broken stream tries again no sooner than a few seconds later; Beep returns
// false in between without touching the sound server. Connecting happens on
// the player thread: a caller waits at most a fraction of a second for the
// outcome of a first connection attempt.
#ifndef SONDRIX2_PLATFORM_BEEP_H
#define SONDRIX2_PLATFORM_BEEP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

inline constexpr uint32_t BeepSampleRate = 44100;

// Sounds frequencyHz for durationMs and returns after durationMs; false when
// there is no sound output or no player thread could be started (the caller
// is then not held). Never throws from the system's side. Any thread.
bool Beep(uint32_t frequencyHz, uint32_t durationMs);

// Samples of one tone: mono signed 16-bit at sampleRate, with short fades at
// both ends so that it does not click.
std::vector<int16_t> RenderTone(uint32_t frequencyHz, uint32_t durationMs, uint32_t sampleRate);

// Test seam: while set, Beep calls the hook instead of sounding anything.
using BeepHook = std::function<void(uint32_t frequencyHz, uint32_t durationMs)>;
void SetBeepHook(BeepHook hook);

// Where the player's samples go. Used on the player thread only.
class BeepOutput
{
public:
    virtual ~BeepOutput() = default;
    // Opens a mono s16 stream; false when there is no sound output.
    virtual bool open(uint32_t sampleRate) = 0;
    // Blocks as a device does when its buffer is full; false when the stream broke.
    virtual bool write(const int16_t* samples, size_t count) = 0;
    virtual void close() = 0;
};

// Test seam: replaces the player's output (nullptr: the system's sound server,
// chosen the usual way, PULSE_SERVER included). Forgets an earlier failure and
// drops tones not yet played.
void SetBeepOutput(std::shared_ptr<BeepOutput> output);

} // namespace platform

#endif // SONDRIX2_PLATFORM_BEEP_H
