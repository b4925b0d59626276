/*
 * Reads the text left to right in one pass: blanks, sign, hex prefix, then digits checked against
 * a limit after each one.
 */
#include "ui/IntegerText.h"

#include <QtGlobal>

std::optional<int> parseInteger(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    bool negative = false;
    // The sign comes before any prefix: "-$10" reads as -16.
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        negative = s[i++] == u'-';
    int base = 10;
    if (i < s.size() && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i < s.size() && (s[i] == u'x' || s[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == s.size())
        return std::nullopt;
    // Negative decimal allows one more, so -2147483648 fits.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        const int digit = (c >= u'0' && c <= u'9') ? c - u'0'
            : (c >= u'a' && c <= u'f')             ? c - u'a' + 10
            : (c >= u'A' && c <= u'F')             ? c - u'A' + 10
                                                   : 99;
        if (digit >= base)
            return std::nullopt;
        value = value * static_cast<quint64>(base) + static_cast<quint64>(digit);
        // Checked after each digit, the value stays far inside the 64-bit accumulator.
        if (value > limit)
            return std::nullopt;
    }
    const auto pattern = static_cast<quint32>(value);
    // Unsigned negation wraps: "-2147483648" keeps the pattern 0x80000000, read as the minimum
    // int, and "$FFFFFFFF" gives -1.
    return static_cast<qint32>(negative ? 0u - pattern : pattern);
}
