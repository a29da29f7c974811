# The install of the Windows program: a folder that starts on a Windows 10/11 machine with nothing
# else installed. tillmesh.exe at its top with every DLL it and its Qt plugins load (Qt's own,
# OpenSSL's, zlib's and whatever else the Qt build links, the compiler's runtime), the plugins in
# the folders beside the program where Qt looks for them (platforms, styles, imageformats, tls),
# Qt's German translations in translations/ and the icons in assets/. Works for the MinGW cross
# build and for MSVC with vcpkg alike: the DLLs are found by reading the import tables
# (file(GET_RUNTIME_DEPENDENCIES)), in the folders of the libraries the build links against.
#
#   tillmesh_install_windows(<target> ASSETS <file>...)

# Qt's plugins the program needs, with the folder each goes into; a plugin the Qt build lacks is
# left out (a Qt with Schannel has no OpenSSL plugin, and the other way round).
set(TILLMESH_QT_PLUGINS
    Qt6::QWindowsIntegrationPlugin platforms
    Qt6::QWindowsVistaStylePlugin styles
    Qt6::QICOPlugin imageformats
    Qt6::QTlsBackendOpenSSLPlugin tls
    Qt6::QSchannelBackendPlugin tls
    Qt6::QTlsBackendCertOnlyPlugin tls)

set(TILLMESH_QT_TRANSLATIONS_DIR "" CACHE PATH
    "Folder holding Qt's qtbase_de.qm (default: the translations folder of the Qt build)")

function(tillmesh_install_windows target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ASSETS")
    set(destination .)
    install(TARGETS ${target} RUNTIME_DEPENDENCY_SET tillmesh_runtime RUNTIME DESTINATION ${destination})
    install(FILES ${arg_ASSETS} DESTINATION ${destination}/assets)

    # The folders the DLLs come from: those of the Qt libraries and of the Qt build's other
    # libraries (vcpkg puts them all in one bin folder), OpenSSL's, the compiler's runtime.
    set(search_dirs "")
    get_target_property(core_location Qt6::Core IMPORTED_LOCATION_RELEASE)
    if(NOT core_location)
        get_target_property(core_location Qt6::Core LOCATION)
    endif()
    get_filename_component(qt_bin_dir "${core_location}" DIRECTORY)
    list(APPEND search_dirs "${qt_bin_dir}")
    foreach(prefix IN LISTS CMAKE_PREFIX_PATH TILLMESH_WINDOWS_PREFIXES)
        list(APPEND search_dirs "${prefix}/bin")
    endforeach()
    if(OPENSSL_ROOT_DIR)
        list(APPEND search_dirs "${OPENSSL_ROOT_DIR}/bin")
    endif()
    if(MINGW)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
            OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(runtime_dir "${libstdcxx}" DIRECTORY)
        list(APPEND search_dirs "${runtime_dir}")
        foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
            list(APPEND search_dirs "${root}/lib" "${root}/bin")
        endforeach()
    endif()

    set(qt_plugins ${TILLMESH_QT_PLUGINS})
    while(qt_plugins)
        list(POP_FRONT qt_plugins plugin folder)
        if(TARGET ${plugin})
            install(IMPORTED_RUNTIME_ARTIFACTS ${plugin} RUNTIME_DEPENDENCY_SET tillmesh_runtime
                LIBRARY DESTINATION ${destination}/${folder} RUNTIME DESTINATION ${destination}/${folder})
        endif()
    endwhile()

    # Windows' own DLLs (and the API sets that stand for them) stay out: they are found in
    # System32 on a real machine; a cross build finds them as Wine's.
    set(system_dirs "")
    if(CMAKE_CROSSCOMPILING)
        file(GLOB system_dirs /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows)
    endif()
    # A cross build on Linux: CMake looks the imported DLL names up in lower case, which a
    # case-sensitive file system does not find. A folder of lower-case links to the DLLs is
    # searched first; the links CMake then installs are replaced by the DLLs under their own names.
    if(CMAKE_HOST_UNIX)
        set(names_dir "${CMAKE_BINARY_DIR}/runtime-dll-names")
        install(CODE "
            file(REMOVE_RECURSE \"${names_dir}\")
            file(MAKE_DIRECTORY \"${names_dir}\")
            foreach(dir ${search_dirs})
                file(GLOB dlls \"\${dir}/*.dll\")
                foreach(dll IN LISTS dlls)
                    get_filename_component(name \"\${dll}\" NAME)
                    string(TOLOWER \"\${name}\" lower)
                    if(NOT EXISTS \"${names_dir}/\${lower}\")
                        file(CREATE_LINK \"\${dll}\" \"${names_dir}/\${lower}\" SYMBOLIC)
                    endif()
                endforeach()
            endforeach()")
        list(PREPEND search_dirs "${names_dir}")
    endif()
    install(RUNTIME_DEPENDENCY_SET tillmesh_runtime
        PRE_EXCLUDE_REGEXES "^[Aa][Pp][Ii]-[Mm][Ss]-" "^[Ee][Xx][Tt]-[Mm][Ss]-"
        POST_EXCLUDE_REGEXES ".*[/\\\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\\\].*" ".*/wine/x86_64-windows/.*"
        DIRECTORIES ${search_dirs} ${system_dirs}
        RUNTIME DESTINATION ${destination}
        LIBRARY DESTINATION ${destination})

    if(CMAKE_HOST_UNIX)
        # Each DLL came in under its own name and once more as a lower-case link to it.
        install(CODE "
            file(GLOB installed \"\${CMAKE_INSTALL_PREFIX}/${destination}/*.dll\")
            foreach(link IN LISTS installed)
                if(IS_SYMLINK \"\${link}\")
                    file(REMOVE \"\${link}\")
                endif()
            endforeach()")
    endif()

    # MSVC's runtime (vcruntime, msvcp) beside the program.
    if(MSVC)
        set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${destination})
        include(InstallRequiredSystemLibraries)
    endif()

    # Qt's German translations: the program loads qtbase_de.qm from translations/ beside itself.
    set(translations_dir "${TILLMESH_QT_TRANSLATIONS_DIR}")
    if(NOT translations_dir AND QT6_INSTALL_PREFIX)
        set(translations_dir "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}")
    endif()
    if(EXISTS "${translations_dir}/qtbase_de.qm")
        install(FILES "${translations_dir}/qtbase_de.qm" DESTINATION ${destination}/translations)
    else()
        message(WARNING "Qt's qtbase_de.qm not found in '${translations_dir}': the installed "
            "program shows Qt's own texts (buttons of message boxes) in English")
    endif()
endfunction()
