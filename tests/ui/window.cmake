# Widget tests of the window shell: window, posters, start-up check, game launch.
tillmesh_add_test(test_window ${CMAKE_CURRENT_LIST_DIR}/test_window.cpp)
target_compile_definitions(test_window PRIVATE TILLMESH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# A folder of its own: Windows builds put every other executable beside the program's assets,
# and this test checks how the window fares without them.
set_target_properties(test_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/without_assets)

tillmesh_add_test(test_ui_posters ${CMAKE_CURRENT_LIST_DIR}/test_ui_posters.cpp)

tillmesh_add_test(test_startup_check ${CMAKE_CURRENT_LIST_DIR}/test_startup_check.cpp)

tillmesh_add_test(test_game_launch ${CMAKE_CURRENT_LIST_DIR}/test_game_launch.cpp)

# A sync through the main window's buttons, against the folder-serving game server.
tillmesh_add_test(test_sync_through_window ${CMAKE_CURRENT_LIST_DIR}/test_sync_through_window.cpp
    ${PROJECT_SOURCE_DIR}/tests/sync/sync_fixture.h)
target_link_libraries(test_sync_through_window PRIVATE tillmesh_mod_server)

# Grabs the window offscreen into a PNG: window_screenshot <out.png> [de|en]
add_executable(window_screenshot ${CMAKE_CURRENT_LIST_DIR}/window_screenshot.cpp)
target_link_libraries(window_screenshot PRIVATE tillmesh_test_support Qt6::Test)

tillmesh_add_test(test_qt_translations ${CMAKE_CURRENT_LIST_DIR}/test_qt_translations.cpp)
target_link_libraries(test_qt_translations PRIVATE tillmesh_ui)

tillmesh_add_test(test_end_process ${CMAKE_CURRENT_LIST_DIR}/test_end_process.cpp)
target_link_libraries(test_end_process PRIVATE tillmesh_ui)

# A second start in a running window's working folder: the test starts the program twice.
tillmesh_add_test(test_second_start ${CMAKE_CURRENT_LIST_DIR}/test_second_start.cpp)
target_compile_definitions(test_second_start PRIVATE TILLMESH_PROGRAM="$<TARGET_FILE:tillmesh>")
add_dependencies(test_second_start tillmesh)
