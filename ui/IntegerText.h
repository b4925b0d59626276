// Whole numbers typed by the user or stored in the settings file, read by one
// set of rules: leading blanks, an optional sign, then decimal digits, or hex
// digits after "$", "x" or "0x". Anything after the digits, trailing blanks
// included, or a value beyond 32 bits makes the text no integer.
#ifndef SONDRIX2_UI_INTEGERTEXT_H
#define SONDRIX2_UI_INTEGERTEXT_H

#include <QStringView>

#include <optional>

// Decimal must fit a signed 32-bit number; hex may spell any 32-bit pattern
// ("$FFFFFFFF" is -1).
std::optional<int> parseInteger(QStringView text);

#endif // SONDRIX2_UI_INTEGERTEXT_H
