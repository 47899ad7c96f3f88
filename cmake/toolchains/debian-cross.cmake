# Shared part of the Debian cross toolchains: the including file sets ZRIS_CROSS_PREFIX (the
# compilers' triple), CMAKE_SYSTEM_NAME and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_C_COMPILER ${ZRIS_CROSS_PREFIX}-gcc${ZRIS_CROSS_SUFFIX})
set(CMAKE_CXX_COMPILER ${ZRIS_CROSS_PREFIX}-g++${ZRIS_CROSS_SUFFIX})
set(CMAKE_FIND_ROOT_PATH /usr/${ZRIS_CROSS_PREFIX})
# Programs (protoc, python) come from the build machine; libraries, headers and packages from the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
