# Widget tests of the settings page and the server list page.
tillmesh_add_test(test_serverlist_page test_serverlist_page.cpp)
target_link_libraries(test_serverlist_page PRIVATE tillmesh_ui)
