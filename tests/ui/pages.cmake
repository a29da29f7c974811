# Widget tests of the settings page and the server list page.
tillmesh_add_test(test_serverlist_page test_serverlist_page.cpp)
tillmesh_add_test(test_settings_page test_settings_page.cpp test_settings_page.h)
tillmesh_add_test(test_settings_page_restart test_settings_page_restart.cpp)
tillmesh_add_test(test_my_servers test_my_servers.cpp)
