# The settings page and the server list page (included by src/ui/CMakeLists.txt).
target_sources(tillmesh_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/card_list_view.h
    ${CMAKE_CURRENT_LIST_DIR}/card_list_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/my_servers_section.h
    ${CMAKE_CURRENT_LIST_DIR}/my_servers_section.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_look.h
    ${CMAKE_CURRENT_LIST_DIR}/page_look.cpp
    ${CMAKE_CURRENT_LIST_DIR}/refresh_timer.h
    ${CMAKE_CURRENT_LIST_DIR}/refresh_timer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/restart.h
    ${CMAKE_CURRENT_LIST_DIR}/restart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/saved_server_card.h
    ${CMAKE_CURRENT_LIST_DIR}/saved_server_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_card.h
    ${CMAKE_CURRENT_LIST_DIR}/server_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_search.h
    ${CMAKE_CURRENT_LIST_DIR}/server_search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serverlist_page.h
    ${CMAKE_CURRENT_LIST_DIR}/serverlist_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_page.h
    ${CMAKE_CURRENT_LIST_DIR}/settings_page.cpp)
