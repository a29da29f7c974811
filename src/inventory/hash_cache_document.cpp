/*
 * Keeps the members of a JSON object in order, each beside its rendered text, so that the file's
 * bytes can be joined from ready pieces. The constructor and put render a member once; bytes joins
 * the texts and remembers the result until put or keep_only changes something. An index maps each
 * name to its position in the member list, so every shift of positions must be carried into it.
 * release moves the values out into a plain JSON object, while to_json copies them.
 */
#include "inventory/hash_cache_document.h"

#include "core/json_file.h"
#include "core/platform.h"

#include <utility>

namespace tillmesh {

namespace {

constexpr int INDENT = 4;

const std::string& line_end()
{
    static const std::string text = windows_line_ends ? "\r\n" : "\n";
    return text;
}

} // namespace

HashCacheDocument::HashCacheDocument(Json cache)
{
    auto& object = cache.get_ref<Json::object_t&>();
    members_.reserve(object.size());
    index_.reserve(object.size());
    for (auto& [name, value] : object) {
        index_.emplace(name, members_.size());
        // The text is rendered before the value is moved into the member, since a moved-from value
        // has nothing left to render.
        std::string text = member_text(name, value);
        members_.push_back({name, std::move(value), std::move(text)});
    }
}

std::string HashCacheDocument::member_text(const std::string& name, const Json& value)
{
    // The member as dump_json writes it one level deep.
    std::string text(INDENT, ' ');
    append_json_string(text, name);
    text += ": ";
    append_json(text, value, 1, line_end());
    return text;
}

// The pointer refers into members_, so a later put, keep_only or release can invalidate it.
const Json* HashCacheDocument::find(const std::string& name) const
{
    const auto it = index_.find(name);
    return it == index_.end() ? nullptr : &members_[it->second].value;
}

void HashCacheDocument::put(const std::string& name, Json value)
{
    std::string text = member_text(name, value);
    bytes_current_ = false;
    const auto it = index_.find(name);
    if (it != index_.end()) {
        Member& member = members_[it->second];
        member.value = std::move(value);
        member.text = std::move(text);
        return;
    }
    // The size before push_back is the position the new member is about to get.
    index_.emplace(name, members_.size());
    members_.push_back({name, std::move(value), std::move(text)});
}

void HashCacheDocument::keep_only(const std::unordered_set<std::string>& names)
{
    // Looking first lets a list that loses nothing keep its index and its assembled bytes.
    bool any_removed = false;
    for (const Member& member : members_)
        any_removed = any_removed || names.count(member.name) == 0;
    if (!any_removed)
        return;
    bytes_current_ = false;
    std::vector<Member> kept;
    kept.reserve(members_.size());
    for (Member& member : members_) {
        if (names.count(member.name) != 0)
            kept.push_back(std::move(member));
    }
    members_ = std::move(kept);
    // Removal shifts positions: dropping b from a, b, c moves c from 2 to 1.
    index_.clear();
    for (std::size_t i = 0; i < members_.size(); ++i)
        index_.emplace(members_[i].name, i);
}

QByteArray HashCacheDocument::bytes() const
{
    // The returned array shares its buffer with bytes_, so repeated calls give the same data
    // pointer, which same_bytes in hash_cache.cpp uses to skip the byte-wise comparison.
    if (bytes_current_)
        return bytes_;
    bytes_ = assemble();
    bytes_current_ = true;
    return bytes_;
}

QByteArray HashCacheDocument::assemble() const
{
    if (members_.empty())
        return QByteArrayLiteral("{}");
    // A slight upper bound, so appending never reallocates: texts of 10 and 12 bytes with a
    // one-byte line end reserve 30 bytes and fill 28.
    std::size_t total = 2 * line_end().size() + 2;
    for (const Member& member : members_)
        total += member.text.size() + 1 + line_end().size();
    QByteArray out;
    out.reserve(static_cast<qsizetype>(total));
    out.append('{');
    bool first = true;
    for (const Member& member : members_) {
        if (!first)
            out.append(',');
        first = false;
        out.append(line_end().data(), static_cast<qsizetype>(line_end().size()));
        out.append(member.text.data(), static_cast<qsizetype>(member.text.size()));
    }
    out.append(line_end().data(), static_cast<qsizetype>(line_end().size()));
    out.append('}');
    return out;
}

// Moving leaves hollow members that index_ still points to, so the document is reset before the
// cache is returned.
Json HashCacheDocument::release()
{
    Json cache = Json::object();
    auto& storage = static_cast<Json::object_t::Container&>(cache.get_ref<Json::object_t&>());
    storage.reserve(members_.size());
    for (Member& member : members_)
        storage.emplace_back(std::move(member.name), std::move(member.value));
    *this = HashCacheDocument(Json::object());
    return cache;
}

Json HashCacheDocument::to_json() const
{
    Json cache = Json::object();
    // Names are unique here, so members go straight to the end of the ordered object's storage
    // (its own insert would search it linearly for every member).
    auto& storage = static_cast<Json::object_t::Container&>(cache.get_ref<Json::object_t&>());
    storage.reserve(members_.size());
    for (const Member& member : members_)
        storage.emplace_back(member.name, member.value);
    return cache;
}

} // namespace tillmesh
