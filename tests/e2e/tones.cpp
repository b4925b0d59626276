// Finds the tones in raw mono s16le audio and prints one line per tone:
//   <start ms> <frequency Hz> <length ms>
// A tone is a stretch of sound separated from the next by at least 4 ms of
// near silence; its frequency is measured from its zero crossings.
//
//   e2e_tones [--rate 44100] FILE

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Tone {
    size_t begin;
    size_t end;  // one past the last loud sample
};

double frequency(const std::vector<int16_t> &s, const Tone &t, double rate)
{
    // Interpolated crossing times of both directions: two per period.
    std::vector<double> crossings;
    for (size_t i = t.begin + 1; i < t.end; ++i) {
        const double a = s[i - 1], b = s[i];
        if ((a < 0 && b >= 0) || (a >= 0 && b < 0))
            crossings.push_back(double(i - 1) + a / (a - b));
    }
    if (crossings.size() < 3)
        return 0;
    const double span = (crossings.back() - crossings.front()) / rate;
    return double(crossings.size() - 1) / (2 * span);
}

} // namespace

int main(int argc, char **argv)
{
    double rate = 44100;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rate") && i + 1 < argc)
            rate = std::atof(argv[++i]);
        else
            path = argv[i];
    }
    if (!path || rate <= 0) {
        std::fprintf(stderr, "usage: e2e_tones [--rate HZ] FILE\n");
        return 2;
    }
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        return 2;
    }
    std::vector<int16_t> s;
    uint8_t b[2];
    while (std::fread(b, 1, 2, f) == 2)
        s.push_back(int16_t(uint16_t(b[0]) | uint16_t(b[1]) << 8));
    std::fclose(f);

    int peak = 0;
    for (int16_t v : s)
        peak = std::max(peak, std::abs(int(v)));
    if (peak < 300)
        return 0;  // silence: no tones
    const int threshold = peak / 8;
    const size_t gap = size_t(rate * 0.004);

    std::vector<Tone> tones;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(int(s[i])) < threshold)
            continue;
        if (!tones.empty() && i - tones.back().end <= gap)
            tones.back().end = i + 1;
        else
            tones.push_back({i, i + 1});
    }
    for (const Tone &t : tones) {
        // Widen to the surrounding crossings so that the first and last half waves count.
        Tone w = t;
        while (w.begin > 0 && s[w.begin - 1] != 0 && (s[w.begin - 1] < 0) == (s[w.begin] < 0))
            --w.begin;
        while (w.end < s.size() && s[w.end] != 0 && (s[w.end] < 0) == (s[w.end - 1] < 0))
            ++w.end;
        std::printf("%.1f %.1f %.1f\n", 1000.0 * double(t.begin) / rate, frequency(s, w, rate),
                    1000.0 * double(t.end - t.begin) / rate);
    }
    return 0;
}
