// Beep: a short sine tone through the system's sound output. One process-wide
// player mixes the tones that many threads hand it at once; the caller is held
// for the tone's duration. Without a sound server or device it stays silent.
#ifndef SONDRIX2_PLATFORM_BEEP_H
#define SONDRIX2_PLATFORM_BEEP_H

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// Sounds frequencyHz for durationMs and returns after durationMs; false when
// there is no sound output (the caller is then not held).
bool Beep(uint32_t frequencyHz, uint32_t durationMs);

// Samples of one tone: mono signed 16-bit at sampleRate, with short fades at
// both ends so that it does not click.
std::vector<int16_t> RenderTone(uint32_t frequencyHz, uint32_t durationMs, uint32_t sampleRate);

// Test seam: while set, Beep calls the hook instead of sounding anything.
using BeepHook = std::function<void(uint32_t frequencyHz, uint32_t durationMs)>;
void SetBeepHook(BeepHook hook);

} // namespace platform

#endif // SONDRIX2_PLATFORM_BEEP_H
