/*
 * Declares a Qt Test class whose private slots Qt Test finds through the meta-object and runs in
 * the order given here. A new test therefore needs a slot in this list besides its definition. Qt
 * Test calls initTestCase once before the other slots, and the server held as a member can outlast
 * a single slot.
 */
#pragma once

// The test class lives in its own header so that moc never reads the JSON texts of the tests.

#include "loopback_server.h"

#include <QObject>

#include <memory>

class TestSettingsPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void form_shows_labels_and_loaded_values();
    void real_pickers_have_their_title_and_type_and_cancel_changes_nothing();
    void picked_paths_replace_the_fields();
    void first_save_writes_the_keys_as_typed();
    void save_keeps_other_keys_in_their_places();
    void save_names_the_server_data();
    void save_names_the_server();
    void directory_entry_without_name_takes_the_error_path();
    void save_starts_the_rehash();
    void save_with_a_stalled_directory_returns_at_once();
    void quick_saves_name_the_server_of_the_last_one();
    void twenty_quick_saves_keep_one_worker_and_one_waiting();
    void rehash_without_mods_folder_reports_it();
    void empty_game_folder_starts_no_rehash();
    void language_change_asks_for_a_restart();
    void no_restart_without_a_language_change();
    void first_save_without_a_language_key_restarts();
    void failing_settings_write_is_reported_and_keeps_the_values();
    void save_after_a_pick_keeps_the_pick();

private:
    // Owned by the test object, so it lives until it is reset or the object goes.
    std::unique_ptr<tillmesh::loopback::LoopbackServer> directory_;
};
