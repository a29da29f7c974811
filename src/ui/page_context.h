#pragma once

#include "core/seam.h"
#include "core/settings.h"

#include <QString>

#include <functional>

namespace tillmesh {

// What the settings page and the server list page need from the window.
struct PageContext {
    Settings& cfg;                                        // the window's shared settings
    LogSink& logbox;                                      // the sync page's log box
    std::function<void()> show_sync;                      // switch to the sync page
    std::function<void(const QString&)> set_server_label; // set the sidebar's server label (any thread)
    std::function<void()> restart_app;                    // replaceable in tests
    // After the shared settings changed outside the settings page (a server pick): the settings
    // page shows the new values in its fields. Empty: nothing to tell.
    std::function<void()> settings_changed;
};

} // namespace tillmesh
