# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the -posix ones: std::thread
# and std::mutex need the POSIX thread model). The libraries for Windows are searched only in the
# MinGW sysroot and in the folders of TILLMESH_WINDOWS_PREFIXES (Qt, OpenSSL, zlib and nlohmann's
# headers built or copied for Windows), never in the host's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tillmesh_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tillmesh_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tillmesh_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tillmesh_mingw}-windres)

# Passed on to try_compile projects, which read the toolchain file anew.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TILLMESH_WINDOWS_PREFIXES)
if(NOT TILLMESH_WINDOWS_PREFIXES AND DEFINED ENV{TILLMESH_WINDOWS_PREFIXES})
    set(TILLMESH_WINDOWS_PREFIXES "$ENV{TILLMESH_WINDOWS_PREFIXES}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${tillmesh_mingw} ${TILLMESH_WINDOWS_PREFIXES})
list(APPEND CMAKE_PREFIX_PATH ${TILLMESH_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# install(RUNTIME_DEPENDENCY_SET) reads the import tables of the Windows programs with MinGW's objdump.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${tillmesh_mingw}-objdump)
