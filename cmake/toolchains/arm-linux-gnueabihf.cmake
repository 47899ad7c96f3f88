# 32-bit ARM Linux, hard float (armv7, a Raspberry Pi's 32-bit systems), with Debian's cross compiler
# (g++-arm-linux-gnueabihf). Runs here under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(ZRIS_CROSS_PREFIX arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)
# gcc notes on every span passed by value that its ABI changed in GCC 7.1; nothing here mixes the two.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
