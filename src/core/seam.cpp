#include "core/seam.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

struct Hooks {
    std::mutex mutex;
    StatusHook status;
    ServerHook server;
};

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

} // namespace

void log(LogSink& gui, const QString& text, const QString& /*color*/)
{
    gui.insert_end(text + u'\n');
    gui.see_end();
}

void set_status(const QString& text, const QString& text_color)
{
    StatusHook hook;
    {
        std::lock_guard lock(hooks().mutex);
        hook = hooks().status;
    }
    if (hook)
        hook(text, text_color);
}

void set_server(const QString& text)
{
    ServerHook hook;
    {
        std::lock_guard lock(hooks().mutex);
        hook = hooks().server;
    }
    if (hook)
        hook(text);
}

void install_status_hook(StatusHook hook)
{
    std::lock_guard lock(hooks().mutex);
    hooks().status = std::move(hook);
}

void install_server_hook(ServerHook hook)
{
    std::lock_guard lock(hooks().mutex);
    hooks().server = std::move(hook);
}

} // namespace tillmesh
