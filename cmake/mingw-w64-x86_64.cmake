# Cross build for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix: the POSIX-threads variant of the compiler).
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIVRO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KIVRO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIVRO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KIVRO_MINGW_PREFIX}-windres)

# Programs come from the build machine; libraries and headers only from the
# cross compiler's own tree.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static executables: the C++ and GCC run-time libraries are linked in, so
# the programs import only DLLs that every Windows system has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
