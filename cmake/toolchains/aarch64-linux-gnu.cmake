# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu). Runs here under qemu-aarch64
# with every feature of its CPU model, PMULL included, so the carry-less CRC path runs too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZRIS_CROSS_PREFIX aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -cpu max -L /usr/aarch64-linux-gnu)
