# One interface target carries the language standard, warnings and strict Qt defines
# for every target of the project. TILLMESH_WERROR makes every warning an error.
add_library(tillmesh_options INTERFACE)
target_compile_features(tillmesh_options INTERFACE cxx_std_20)
target_compile_definitions(tillmesh_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS)
if(WIN32)
    # Windows 10 and later, as Qt 6 itself: the SDK headers offer nothing newer by accident.
    target_compile_definitions(tillmesh_options INTERFACE WINVER=0x0A00 _WIN32_WINNT=0x0A00)
endif()
if(MSVC)
    target_compile_options(tillmesh_options INTERFACE /W4 /permissive- /utf-8 /Zc:__cplusplus)
    target_compile_definitions(tillmesh_options INTERFACE NOMINMAX UNICODE _UNICODE)
    if(TILLMESH_WERROR)
        target_compile_options(tillmesh_options INTERFACE /WX)
    endif()
else()
    target_compile_options(tillmesh_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
        -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
        -Wformat=2 -Wimplicit-fallthrough)
    if(TILLMESH_WERROR)
        target_compile_options(tillmesh_options INTERFACE -Werror)
    endif()
endif()
if(TILLMESH_SANITIZE)
    if(MSVC)
        target_compile_options(tillmesh_options INTERFACE /fsanitize=address)
    else()
        target_compile_options(tillmesh_options INTERFACE -fsanitize=address,undefined
            -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options(tillmesh_options INTERFACE -fsanitize=address,undefined)
    endif()
endif()
