// Output and error streams of a terminal run under test: temporary files whose
// whole contents can be read back at any moment while the run goes on.
#ifndef SONDRIX2_TESTS_CONSOLE_CONSOLETESTSTREAMS_H
#define SONDRIX2_TESTS_CONSOLE_CONSOLETESTSTREAMS_H

#include <QByteArray>
#include <QString>

#include <cstdio>

// Everything written to a temporary stream so far.
inline QString contents(FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, static_cast<qsizetype>(n));
    std::fseek(file, 0, SEEK_END); // ready for more writing
    return QString::fromUtf8(bytes);
}

struct Streams
{
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    Streams() = default;
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;
    ~Streams()
    {
        std::fclose(out);
        std::fclose(err);
    }
};

#endif // SONDRIX2_TESTS_CONSOLE_CONSOLETESTSTREAMS_H
