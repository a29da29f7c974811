#include "core/seam.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// One process-wide hook. A call copies the installed hook under the lock and runs it outside
// the lock (a hook may post, log or take its own locks); installing another hook waits until
// every call of the old one has returned, so that the old hook's captures may go right after.
template <typename Hook>
class HookSlot {
public:
    template <typename... Args>
    void call(const Args&... args)
    {
        std::shared_ptr<Installed> installed;
        {
            std::lock_guard lock(mutex_);
            installed = current_;
            if (!installed)
                return;
            ++installed->calls;
        }
        struct Done {
            HookSlot& slot;
            Installed& installed;
            ~Done()
            {
                std::lock_guard lock(slot.mutex_);
                if (--installed.calls == 0)
                    slot.returned_.notify_all();
            }
        } done{*this, *installed};
        installed->hook(args...);
    }

    void install(Hook hook)
    {
        std::unique_lock lock(mutex_);
        std::shared_ptr<Installed> old =
            std::exchange(current_, hook ? std::make_shared<Installed>(Installed{std::move(hook), 0}) : nullptr);
        if (old)
            returned_.wait(lock, [&old] { return old->calls == 0; });
    }

private:
    struct Installed {
        Hook hook;
        int calls; // calls under way, guarded by the slot's mutex
    };

    std::mutex mutex_;
    std::condition_variable returned_;
    std::shared_ptr<Installed> current_;
};

HookSlot<StatusHook>& status_hook()
{
    static HookSlot<StatusHook> slot;
    return slot;
}

HookSlot<ServerHook>& server_hook()
{
    static HookSlot<ServerHook> slot;
    return slot;
}

} // namespace

void log(LogSink& gui, const QString& text, const QString& /*color*/)
{
    gui.insert_end(text + u'\n');
    gui.see_end();
}

void set_status(const QString& text, const QString& text_color)
{
    status_hook().call(text, text_color);
}

void set_server(const QString& text)
{
    server_hook().call(text);
}

void install_status_hook(StatusHook hook)
{
    status_hook().install(std::move(hook));
}

void install_server_hook(ServerHook hook)
{
    server_hook().install(std::move(hook));
}

} // namespace tillmesh
