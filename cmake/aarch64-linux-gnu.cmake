# Cross-builds for 64-bit ARM Linux on a Debian machine: Debian's cross tool chain
# (g++-aarch64-linux-gnu) and the arm64 libraries installed beside the machine's own through
# multiarch (scripts/deps.sh arm64). Programs built here run under qemu-user: tests through
# CMAKE_CROSSCOMPILING_EMULATOR, and a program they start (the renderer, from the host tests)
# through the binfmt_misc entry that scripts/deps.sh registers. On an ARM machine, build with
# the ordinary presets instead: no tool chain file is needed.
set (CMAKE_SYSTEM_NAME Linux)
set (CMAKE_SYSTEM_PROCESSOR aarch64)
set (CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set (CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries, CMake packages and pkg-config files from Debian's multiarch folders for arm64.
set (CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set (PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")

# qemu's "max" CPU offers SVE2, SVE and NEON, so the kernels' best target runs by default.
set (CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -cpu max)
