#include "scan/LogRules.h"

#include <algorithm>
#include <ctime>

namespace {

// Blank in the old sense: nothing but characters of code 32 or below.
bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 32; });
}

} // namespace

int LogThreshold(bool verbose, bool alsoBad)
{
    if (verbose)
        return 0;
    return alsoBad ? 2 : 3;
}

QTime LocalTimeNow()
{
    // The time zone is read again with LocalTimeChanged, not at every line:
    // a verbose run stamps over a thousand lines.
    timespec now {};
    tm local {};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !localtime_r(&now.tv_sec, &local))
        return QTime::currentTime();
    // A leap second reads as the last second of its minute.
    return QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(now.tv_nsec / 1000000));
}

void LocalTimeChanged()
{
    tzset();
}

std::optional<QString> KeptLogLine(const QString& text, int level, int threshold, const QTime& now)
{
    if (level < threshold)
        return std::nullopt;
    QString line = text;
    if (threshold == 0 && now.isValid()) {
        // "ss zzz ": the seconds and milliseconds of the time, zero-padded.
        const int second = now.second();
        const int msec = now.msec();
        const char16_t stamp[] = { char16_t(u'0' + second / 10), char16_t(u'0' + second % 10), u' ',
            char16_t(u'0' + msec / 100), char16_t(u'0' + msec / 10 % 10), char16_t(u'0' + msec % 10), u' ' };
        line.prepend(QStringView(stamp, 7));
    }
    if (isBlank(line))
        return std::nullopt;
    return line;
}
