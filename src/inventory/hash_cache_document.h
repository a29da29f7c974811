#pragma once

#include "core/json.h"

#include <QByteArray>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tillmesh {

// A hash cache being refreshed: the members of the cache object in order, each with its text in
// the file layout kept beside it, so that writing the whole file during a refresh serialises
// only the entries that changed (and nothing at all while nothing changed). bytes() is byte for byte what dump_json gives for to_json().
// Lookups by name are hashed, not linear.
class HashCacheDocument {
public:
    explicit HashCacheDocument(Json cache); // `cache` must be an object

    // The value stored under `name`, or nullptr when there is none.
    const Json* find(const std::string& name) const;
    // Replaces the value of `name` in its place, or appends it when new.
    void put(const std::string& name, Json value);
    // Removes every member whose name is not in `names`, keeping the order of the rest.
    void keep_only(const std::unordered_set<std::string>& names);

    QByteArray bytes() const;
    Json to_json() const;
    // The same, moving the values out; the document is empty afterwards.
    Json release();

private:
    struct Member {
        std::string name;
        Json value;
        std::string text; // `    "name": value` as dump_json lays it out one level deep
    };
    static std::string member_text(const std::string& name, const Json& value);
    QByteArray assemble() const;

    std::vector<Member> members_;
    std::unordered_map<std::string, std::size_t> index_;
    // The last assembled bytes while nothing changed since (a refresh of unchanged archives
    // writes the same bytes after every archive).
    mutable QByteArray bytes_;
    mutable bool bytes_current_ = false;
};

} // namespace tillmesh
