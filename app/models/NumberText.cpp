#include "NumberText.h"

#include <array>
#include <charconv>

QString fixedPoint(double value, int decimals)
{
    // Enough for any double in fixed notation (309 integer digits) and the decimals.
    std::array<char, 400> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return QString::number(value, 'f', decimals);
    return QString::fromLatin1(buf.data(), res.ptr - buf.data());
}
