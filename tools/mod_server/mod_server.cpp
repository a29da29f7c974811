/*
 * Serves a folder of mod archives and their mod list over HTTP on the loopback address. The
 * constructor installs a handler that passes requests to State::answer, which picks the feed, its
 * alias or an archive by the decoded path. Mod lists are built anew per request from the folder,
 * helped by the memo, with the extra mods appended. State is shared between the server's thread
 * and the callers of ModServer.
 */
#include "mod_server.h"

#include "loopback_server.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

#include <exception>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace tillmesh::loopback;

namespace tillmesh::mod_server {

QString archive_file_for(const QString& folder, const QString& path)
{
    const QString prefix = u"/mods/"_s;
    if (!path.startsWith(prefix) || !path.endsWith(u".zip"_s))
        return {};
    // At least the four characters of ".zip" remain here, since the prefix ends in a slash and
    // cannot overlap the suffix.
    const QString file_name = path.mid(prefix.size());
    const QString name = file_name.chopped(4);
    // The path is already decoded, so "%2F" counts as a slash here. "/mods/...zip" gives the name
    // ".." and is refused.
    if (name == u"."_s || name == u".."_s || file_name.contains(u'/') || file_name.contains(u'\\')
        || file_name.contains(u':') || file_name.contains(QChar(0)))
        return {};
    const QFileInfo folder_info(folder);
    const QFileInfo file(QDir(folder).filePath(file_name));
    if (!file.isFile())
        return {};
    // A link may stand in the folder, but what it leads to must lie directly inside it too.
    const QString real_folder = folder_info.canonicalFilePath();
    const QString real_file = file.canonicalFilePath();
    // Both sides have their links resolved, so a link to sub/a.zip inside the folder fails: its
    // parent is the folder's "sub". An empty real_folder means the folder does not exist.
    if (real_folder.isEmpty() || QFileInfo(real_file).absolutePath() != real_folder)
        return {};
    return real_file;
}

namespace {

// The percent-decoded path of a request, without query and fragment.
QString decoded_path(const Request& request)
{
    QByteArray path = request.path;
    // Cut before decoding, so that an encoded "%23" stays part of the file name.
    const qsizetype fragment = path.indexOf('#');
    if (fragment >= 0)
        path.truncate(fragment);
    return QString::fromUtf8(QByteArray::fromPercentEncoding(path));
}

// A code like the ones players copy from their server's settings: letters and digits.
QString random_code()
{
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString code;
    // The array's size counts the closing NUL, and bounded() excludes its limit, so each index
    // lands on a letter or digit.
    for (int i = 0; i < 10; ++i)
        code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return code;
}

// The "code" of a request's query, percent-decoded; null when there is none.
QString query_code(const Request& request)
{
    const qsizetype query = request.target.indexOf('?');
    if (query < 0)
        return {};
    QByteArray text = request.target.mid(query + 1);
    const qsizetype fragment = text.indexOf('#');
    if (fragment >= 0)
        text.truncate(fragment);
    const QUrlQuery items(QString::fromUtf8(text));
    if (!items.hasQueryItem(u"code"_s))
        return {};
    return items.queryItemValue(u"code"_s, QUrl::FullyDecoded);
}

} // namespace

// At 10 MB/s a slice is 104858 bytes every 10 ms. At 200 MB/s it would be 2 MiB, so 1 MiB goes out
// every 5 ms instead. The floors of 1 byte and 1 ms keep very low and very high rates from
// rounding to zero; the latter caps the pace at 1 MiB per ms.
Pace pace_for_rate(double rate_mb)
{
    // 100 slices a second keeps the speed even; a higher rate than one slice of 1 MiB per
    // 10 ms allows sends 1 MiB slices more often.
    const double bytes_per_second = rate_mb * 1024.0 * 1024.0;
    constexpr qint64 largest_slice = 1024 * 1024;
    const qint64 bytes = std::max<qint64>(1, std::llround(bytes_per_second / 100.0));
    if (bytes <= largest_slice)
        return {bytes, 10};
    return {largest_slice, std::max(1, int(std::lround(largest_slice * 1000.0 / bytes_per_second)))};
}

struct ModServer::State {
    QString folder;
    ModServerOptions options;
    // Guards `extra` only; the memo has its own lock, and `options` stays unchanged after
    // construction.
    mutable std::mutex mutex;
    QList<ListedMod> extra;
    mutable ListingMemo memo;
    LoopbackServer server; // last: its thread stops before the members above go

    State(const QString& served, const ModServerOptions& chosen)
        : folder(served), options(chosen), server(LoopbackServer::Http, chosen.port)
    {
        // The code must not stay empty: Qt treats null and empty strings as equal, so a request
        // without a code would then match.
        if (options.code.isEmpty())
            options.code = random_code();
    }

    Response answer(const Request& request) const;
    Response mod_list() const;
};

Response ModServer::State::mod_list() const
{
    try {
        // Read before the mutex is taken, so list_extra does not wait while archives are hashed.
        // One unreadable archive throws and turns the whole list into a 500.
        QList<ListedMod> mods = mods_of_folder(folder, &memo);
        std::lock_guard lock(mutex);
        mods.append(extra);
        return Response::text(200, mod_list_document(mods, options.server), "application/xml");
    } catch (const std::exception& e) {
        return Response::text(500, QByteArray("mod list failed: ") + e.what() + '\n');
    }
}

Response ModServer::State::answer(const Request& request) const
{
    if (request.method != "GET" && request.method != "HEAD")
        return Response::text(405, "only GET\n");
    const QString path = decoded_path(request);
    if (path == QLatin1StringView(FEED_PATH)) {
        if (query_code(request) != options.code)
            return Response::text(403, "wrong or missing code\n");
        return mod_list();
    }
    if (path == QLatin1StringView(MOD_LIST_PATH))
        return mod_list();
    const QString file_path = archive_file_for(folder, path);
    if (file_path.isEmpty())
        return Response::text(404, "not found\n");
    Response archive = Response::file(file_path, "application/zip");
    archive.ranges = true; // "Range: bytes=<first>-": 206 with the rest, 416 past the end
    if (options.rate_mb > 0) {
        const Pace pace = pace_for_rate(options.rate_mb);
        archive.pace_bytes = pace.bytes;
        archive.pace_ms = pace.ms;
    }
    return archive;
}

ModServer::ModServer(const QString& folder, quint16 port) : ModServer(folder, ModServerOptions{port, {}, {}, 0}) {}

ModServer::ModServer(const QString& folder, const ModServerOptions& options)
    : state_(std::make_unique<State>(folder, options))
{
    // The raw pointer stays valid because State lives on the heap and owns the server that calls
    // this handler.
    state_->server.set_fallback([state = state_.get()](const Request& request) {
        Response response = state->answer(request);
        response.close_after = true; // one request per connection
        return response;
    });
}

// Defaulted here, where State is complete, as unique_ptr needs the full type to delete it.
ModServer::~ModServer() = default;

void ModServer::close()
{
    state_->server.close();
}

quint16 ModServer::port() const
{
    return state_->server.port();
}

QString ModServer::base_url() const
{
    return state_->server.base_url();
}

QString ModServer::modlist_url() const
{
    return base_url() + QLatin1StringView(MOD_LIST_PATH);
}

QString ModServer::code() const
{
    return state_->options.code;
}

QString ModServer::feed_url() const
{
    return base_url() + QLatin1StringView(FEED_PATH) + u"?code="_s
        + QString::fromLatin1(QUrl::toPercentEncoding(state_->options.code));
}

void ModServer::list_extra(const QString& name, const QString& hash)
{
    std::lock_guard lock(state_->mutex);
    // The empty ModDesc gives the mod an empty author, version and title.
    state_->extra.append({name, hash, {}});
}

QStringList ModServer::requests() const
{
    QStringList paths;
    for (const Request& request : state_->server.requests())
        paths.append(decoded_path(request));
    return paths;
}

} // namespace tillmesh::mod_server
