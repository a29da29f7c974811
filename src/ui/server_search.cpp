#include "ui/server_search.h"

#include <QChar>

#include <cstdint>
#include <string>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t FINAL_SIGMA = 0x03C2;

// Letters that have case (upper, lower or title case).
bool is_cased(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
        return true;
    default:
        return false;
    }
}

// Characters that the Unicode casing rules look through: marks, format characters, modifiers and
// the in-word punctuation (apostrophes, full stop, colon, middle dot).
bool is_case_ignorable(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        break;
    }
    switch (c) {
    // clang-format off
    case U'\'': case U'.': case U':': case 0x00B7: case 0x0387: case 0x05F3: case 0x05F4:
    case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55:
    case 0xFF07: case 0xFF0E: case 0xFF1A:
        return true;
    // clang-format on
    default:
        return false;
    }
}

// A capital sigma becomes the final sigma when a cased letter comes before it and none after it
// (looking through case-ignorable characters).
bool is_final_sigma(const std::u32string& text, std::size_t i)
{
    std::size_t j = i;
    while (j > 0 && is_case_ignorable(text[j - 1]))
        --j;
    if (j == 0 || !is_cased(text[j - 1]))
        return false;
    std::size_t k = i + 1;
    while (k < text.size() && is_case_ignorable(text[k]))
        ++k;
    return k == text.size() || !is_cased(text[k]);
}

} // namespace

QString search_lower(const QString& text)
{
    // QString::toLower applies the full Unicode case mapping ("İ" becomes two characters); only
    // the final sigma depends on the neighbours and is handled here.
    if (!text.contains(QChar(char16_t(CAPITAL_SIGMA))))
        return text.toLower();
    const std::u32string code_points = text.toStdU32String();
    QString result;
    result.reserve(text.size());
    std::u32string run;
    for (std::size_t i = 0; i < code_points.size(); ++i) {
        if (code_points[i] != CAPITAL_SIGMA) {
            run.push_back(code_points[i]);
            continue;
        }
        result += QString::fromStdU32String(run).toLower();
        run.clear();
        const char32_t sigma = is_final_sigma(code_points, i) ? FINAL_SIGMA : SMALL_SIGMA;
        result += QChar(char16_t(sigma));
    }
    result += QString::fromStdU32String(run).toLower();
    return result;
}

QString id_text(const Json& entry)
{
    if (!entry.is_object())
        return {};
    const auto it = entry.find("id");
    if (it == entry.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get_ref<const std::string&>());
    if (it->is_number_unsigned())
        return QString::number(it->get<std::uint64_t>());
    if (it->is_number_integer())
        return QString::number(it->get<std::int64_t>());
    return QString::fromStdString(it->dump());
}

} // namespace tillmesh
