# Shared part of the Zig toolchains: the including file sets CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR
# and ZRIS_ZIG_TARGET first. Zig's compilers (clang with its own libc headers, glibc stubs of any
# version and libc++) come from PyPI's ziglang package: ZIG in the environment names the zig
# executable (scripts/test-platforms and scripts/build-wheels set it), else zig is looked up on PATH.
if(DEFINED ENV{ZIG})
  set(ZRIS_ZIG $ENV{ZIG})
else()
  find_program(ZRIS_ZIG zig REQUIRED)
endif()
set(CMAKE_C_COMPILER ${ZRIS_ZIG} cc)
set(CMAKE_CXX_COMPILER ${ZRIS_ZIG} c++)
set(CMAKE_C_COMPILER_TARGET ${ZRIS_ZIG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${ZRIS_ZIG_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${CMAKE_CURRENT_LIST_DIR}/zig-include)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${CMAKE_CURRENT_LIST_DIR}/zig-include)
if(CMAKE_SYSTEM_NAME STREQUAL Darwin)
  set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/zig-darwin-rules.cmake)
endif()
