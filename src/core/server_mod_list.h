#pragma once

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace tillmesh {

// The server's mods: mod name to the server's hash text in lower case, in the order of first
// appearance in the mod list document. A repeated name replaces the hash and keeps its place.
class ServerModList {
public:
    using Entry = std::pair<QString, QString>; // name, hash

    void insert(const QString& name, const QString& hash)
    {
        const auto it = index_.constFind(name);
        if (it != index_.constEnd()) {
            mods_[static_cast<std::size_t>(*it)].second = hash;
            return;
        }
        index_.insert(name, static_cast<qsizetype>(mods_.size()));
        mods_.emplace_back(name, hash);
    }
    bool contains(const QString& name) const { return index_.contains(name); }
    // The hash for `name`, or nullptr when the list does not hold it.
    const QString* hash(const QString& name) const
    {
        const auto it = index_.constFind(name);
        return it == index_.constEnd() ? nullptr : &mods_[static_cast<std::size_t>(*it)].second;
    }
    std::size_t size() const { return mods_.size(); }
    bool empty() const { return mods_.empty(); }
    auto begin() const { return mods_.begin(); }
    auto end() const { return mods_.end(); }

private:
    std::vector<Entry> mods_;
    QHash<QString, qsizetype> index_;
};

} // namespace tillmesh
