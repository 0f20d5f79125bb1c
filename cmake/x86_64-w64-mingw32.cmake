# Cross-builds for 64-bit Windows on a Debian machine: Debian's MinGW-w64 tool chain
# (g++-mingw-w64-x86-64-posix, its POSIX threads variant, which std::thread needs) and Wine to
# run what it builds (scripts/deps.sh windows). The tree holds what is free of JUCE and of the
# system's libraries: the engine, the DPF plug-in (CLAP with its editor drawn with OpenGL, LV2 without) and the
# plain CLAP host, with their checks run under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)
set (CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set (CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set (CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers and libraries from the tool chain's own root only; programs from the machine's.
set (CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config files of the tool chain's root only: a Linux library is never taken for Windows.
set (PKG_CONFIG_EXECUTABLE x86_64-w64-mingw32-pkg-config CACHE FILEPATH "pkg-config for MinGW-w64")

# The C and C++ run-times and the threads library linked in: every binary imports Windows' own
# DLLs only, and runs on a machine that has no MinGW. No link time written into the binaries
# (their headers and export tables), so that the same sources link to the same bytes.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

# Wine runs the tests, and the TTL generator that writes the LV2 bundle's description, in a
# Wine prefix of the tree's own (wine-run.sh).
set (CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine")
