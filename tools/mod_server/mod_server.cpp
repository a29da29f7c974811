#include "mod_server.h"

#include "loopback_server.h"

#include <QDir>
#include <QFileInfo>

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
    const QString file_name = path.mid(prefix.size());
    const QString name = file_name.chopped(4);
    if (name == u"."_s || name == u".."_s || file_name.contains(u'/')
        || file_name.contains(u'\\') || file_name.contains(u':') || file_name.contains(QChar(0)))
        return {};
    const QFileInfo folder_info(folder);
    const QFileInfo file(QDir(folder).filePath(file_name));
    if (!file.isFile())
        return {};
    // A link may stand in the folder, but what it leads to must lie directly inside it too.
    const QString real_folder = folder_info.canonicalFilePath();
    const QString real_file = file.canonicalFilePath();
    if (real_folder.isEmpty() || QFileInfo(real_file).absolutePath() != real_folder)
        return {};
    return real_file;
}

namespace {

// The percent-decoded path of a request, without query and fragment.
QString decoded_path(const Request& request)
{
    QByteArray path = request.path;
    const qsizetype fragment = path.indexOf('#');
    if (fragment >= 0)
        path.truncate(fragment);
    return QString::fromUtf8(QByteArray::fromPercentEncoding(path));
}

} // namespace

struct ModServer::State {
    QString folder;
    mutable std::mutex mutex;
    QList<ListedMod> extra;
    LoopbackServer server; // last: its thread stops before the members above go

    State(const QString& served, quint16 port) : folder(served), server(LoopbackServer::Http, port) {}

    Response answer(const Request& request) const;
};

Response ModServer::State::answer(const Request& request) const
{
    if (request.method != "GET" && request.method != "HEAD")
        return Response::text(405, "only GET\n");
    const QString path = decoded_path(request);
    if (path == QLatin1StringView(MOD_LIST_PATH)) {
        try {
            QList<ListedMod> mods = mods_of_folder(folder);
            std::lock_guard lock(mutex);
            mods.append(extra);
            return Response::text(200, mod_list_document(mods), "application/xml");
        } catch (const std::exception& e) {
            return Response::text(500, QByteArray("mod list failed: ") + e.what() + '\n');
        }
    }
    const QString file_path = archive_file_for(folder, path);
    if (file_path.isEmpty())
        return Response::text(404, "not found\n");
    return Response::file(file_path, "application/zip");
}

ModServer::ModServer(const QString& folder, quint16 port)
    : state_(std::make_unique<State>(folder, port))
{
    state_->server.set_fallback([state = state_.get()](const Request& request) {
        Response response = state->answer(request);
        response.close_after = true; // one request per connection
        return response;
    });
}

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

void ModServer::list_extra(const QString& name, const QString& hash)
{
    std::lock_guard lock(state_->mutex);
    state_->extra.append({name, hash});
}

QStringList ModServer::requests() const
{
    QStringList paths;
    for (const Request& request : state_->server.requests())
        paths.append(decoded_path(request));
    return paths;
}

} // namespace tillmesh::mod_server
