#include "core/json_file.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/platform.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

constexpr int INDENT = 4;

std::string_view platform_line_end()
{
    return windows_line_ends ? std::string_view("\r\n") : std::string_view("\n");
}

template <typename Integer>
void append_integer(std::string& out, Integer value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_indent(std::string& out, int level)
{
    out.append(static_cast<std::size_t>(level * INDENT), ' ');
}

// Quotes and escapes as nlohmann's serializer does with ASCII output (the layout Python's json
// module writes too).
} // namespace

void append_json_string(std::string& out, const std::string& text)
{
    // Plain printable ASCII needs no escape (the common case: mod names, hashes); anything else
    // goes through nlohmann's escaping.
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
            out += Json(text).dump(-1, ' ', true);
            return;
        }
    }
    out += '"';
    out += text;
    out += '"';
}

namespace {

// Builds the document while parsing. nlohmann's own builder looks every new key up in the
// ordered object, which is linear, so a cache of 10,000 entries took quadratic time to read; here
// members are appended, and only an object that really repeats a key is built again the slow way
// (the last value wins, in the place of the first, as nlohmann and Python's json do).
class OrderedBuilder : public nlohmann::json_sax<Json> {
public:
    explicit OrderedBuilder(Json& root) : root_(root) {}

    bool null() override { return place(Json(nullptr)) != nullptr; }
    bool boolean(bool value) override { return place(Json(value)) != nullptr; }
    bool number_integer(number_integer_t value) override { return place(Json(value)) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return place(Json(value)) != nullptr; }
    bool number_float(number_float_t value, const string_t&) override { return place(Json(value)) != nullptr; }
    bool string(string_t& value) override { return place(Json(std::move(value))) != nullptr; }
    bool binary(binary_t& value) override { return place(Json::binary(std::move(value))) != nullptr; }
    bool start_object(std::size_t) override
    {
        stack_.push_back(place(Json::object()));
        return true;
    }
    bool key(string_t& name) override
    {
        auto& members = storage(*stack_.back());
        members.emplace_back(std::move(name), nullptr);
        slot_ = &members.back().second;
        return true;
    }
    bool end_object() override
    {
        Json& object = *stack_.back();
        if (repeats_a_key(storage(object))) {
            Json rebuilt = Json::object();
            for (auto& member : storage(object))
                rebuilt[member.first] = std::move(member.second);
            object = std::move(rebuilt);
        }
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        stack_.push_back(place(Json::array()));
        return true;
    }
    bool end_array() override
    {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        error_ = error.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    using Members = Json::object_t::Container;
    static Members& storage(Json& object) { return static_cast<Members&>(object.get_ref<Json::object_t&>()); }

    static bool repeats_a_key(const Members& members)
    {
        if (members.size() <= 8) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                for (std::size_t j = i + 1; j < members.size(); ++j) {
                    if (members[i].first == members[j].first)
                        return true;
                }
            }
            return false;
        }
        std::unordered_set<std::string_view> seen;
        seen.reserve(members.size());
        for (const auto& member : members) {
            if (!seen.insert(member.first).second)
                return true;
        }
        return false;
    }

    // Puts `value` where the parser stands: the root, the end of the open array, or the member
    // whose key came last. Returns where it now lives.
    Json* place(Json value)
    {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& open = *stack_.back();
        if (open.is_array()) {
            auto& elements = open.get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    Json& root_;
    std::vector<Json*> stack_; // the open containers; a parent never grows while a child is open
    Json* slot_ = nullptr;
    std::string error_;
};

} // namespace

std::string json_float_text(double value)
{
    if (!std::isfinite(value))
        return "null";
    // The shortest digits that read back to the same double, as d.ddde±XX.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc())
        return Json(value).dump(); // cannot happen with this buffer size
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    const bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative)
        mantissa.remove_prefix(1);
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

    std::string out = negative ? "-" : "";
    // Python's repr: plain digits while the decimal point stands within -4 < point <= 16.
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (point < count) {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out += '.';
            out.append(digits, static_cast<std::size_t>(point));
        } else {
            out += digits;
            out.append(static_cast<std::size_t>(point - count), '0');
            out += ".0";
        }
        return out;
    }
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10)
        out += '0';
    out += std::to_string(magnitude);
    return out;
}

void append_json(std::string& out, const Json& value, int level, std::string_view line_end)
{
    switch (value.type()) {
    case Json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            out += line_end;
            append_indent(out, level + 1);
            append_json_string(out, key);
            out += ": ";
            append_json(out, member, level + 1, line_end);
        }
        out += line_end;
        append_indent(out, level);
        out += '}';
        return;
    }
    case Json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const Json& element : value) {
            if (!first)
                out += ',';
            first = false;
            out += line_end;
            append_indent(out, level + 1);
            append_json(out, element, level + 1, line_end);
        }
        out += line_end;
        append_indent(out, level);
        out += ']';
        return;
    }
    case Json::value_t::number_float:
        out += json_float_text(value.get<double>());
        return;
    case Json::value_t::string:
        append_json_string(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::number_integer:
        append_integer(out, value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        append_integer(out, value.get<std::uint64_t>());
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::null:
        out += "null";
        return;
    default:
        out += value.dump(-1, ' ', true); // binary values, never written by the program
        return;
    }
}

namespace {

// The number (from 1) of the first line that is not valid UTF-8, or 0 when all of `bytes` is.
qsizetype first_line_not_utf8(const QByteArray& bytes)
{
    if (QByteArrayView(bytes).isValidUtf8())
        return 0;
    qsizetype line = 1;
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        if (!QByteArrayView(bytes).sliced(start, end - start).isValidUtf8())
            return line;
        ++line;
        start = end + 1;
    }
    return line; // not reached: a line break is never part of a multi-byte sequence
}

} // namespace

QByteArray dump_json(const Json& data)
{
    std::string text;
    append_json(text, data, 0, platform_line_end());
    return QByteArray::fromStdString(text);
}

Json load_json(const QString& path, QByteArray& bytes)
{
    bytes = QByteArray();
    QFile file(path);
    if (!file.exists())
        return Json::object();
    if (!file.open(QIODevice::ReadOnly))
        throw Error(u"Datei %1 konnte nicht gelesen werden: %2"_s.arg(path, file.errorString()));
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(u"Datei %1 konnte nicht gelesen werden: %2"_s.arg(path, file.errorString()));
    if (const qsizetype line = first_line_not_utf8(bytes); line > 0)
        throw Error(u"Datei %1 ist nicht als UTF-8 gespeichert (Zeile %2), vermutlich in der ANSI-Codepage "
                    u"von Windows. Bitte die Datei als UTF-8 speichern."_s.arg(path)
                        .arg(line));
    Json document;
    OrderedBuilder builder(document);
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &builder))
        throw Error(u"Datei %1 ist kein gültiges JSON: %2"_s.arg(path, QString::fromStdString(builder.error())));
    return document;
}

Json load_json(const QString& path)
{
    QByteArray bytes;
    return load_json(path, bytes);
}

bool write_file_if_changed(const QString& path, const QByteArray& bytes)
{
    // Only a file of the same size can hold the same bytes; anything unreadable is rewritten.
    const QFileInfo info(path);
    if (info.isFile() && info.size() == bytes.size()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes && file.error() == QFileDevice::NoError)
            return false;
    }
    write_file_atomically(path, bytes);
    return true;
}

void save_json(const QString& path, const Json& data)
{
    write_file_if_changed(path, dump_json(data));
}

} // namespace tillmesh
