/*
 * Turns numbers into text through std::to_chars, which ignores the locale, so the decimal
 * separator is a point everywhere.
 */
#include "core/megabytes.h"

#include <array>
#include <charconv>

using namespace Qt::StringLiterals;

namespace tillmesh {

QString one_decimal(double value)
{
    std::array<char, 64> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    // Digits beyond the buffer, as for 1e70, give "?".
    if (error != std::errc())
        return u"?"_s;
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

QString format_mb(qint64 bytes)
{
    return one_decimal(static_cast<double>(bytes) / 1024 / 1024);
}

} // namespace tillmesh
