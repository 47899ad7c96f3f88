# How other builds use the kit's C library: the same target names whether they find it installed
# (find_package), pull this tree in (add_subdirectory, FetchContent) or ask pkg-config. Everything
# here installs with the default component; the Python module installs only with its own, and
# tools under tools/ install themselves to the prefix's bin/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(ro_zirazi_dor PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

# What a C program's link lacks when it pulls C++ objects out of the static library: the
# C++ runtime and the maths library (stdc++ and m with g++ and clang).
set(ZRIS_CXX_RUNTIME_LIBRARIES ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_ITEM ZRIS_CXX_RUNTIME_LIBRARIES ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_DUPLICATES ZRIS_CXX_RUNTIME_LIBRARIES)
# MinGW's gcc_s is the import library of libgcc_s_seh-1.dll: named here it would tie every static host
# to that DLL, even one linked with -static. The compiler driver picks the right libgcc itself.
if(MINGW)
  list(REMOVE_ITEM ZRIS_CXX_RUNTIME_LIBRARIES gcc_s)
endif()

# The static library (src/CMakeLists.txt) names them for its hosts.
target_link_libraries(ro_zirazi_dor_static INTERFACE ${ZRIS_CXX_RUNTIME_LIBRARIES})

add_library(ro_zirazi_dor::ro_zirazi_dor ALIAS ro_zirazi_dor)
add_library(ro_zirazi_dor::ro_zirazi_dor_static ALIAS ro_zirazi_dor_static)

if(NOT ZRIS_INSTALL)
  return()
endif()

install(TARGETS ro_zirazi_dor ro_zirazi_dor_static EXPORT ro_zirazi_dor_targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/ro_zirazi_dor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(ZRIS_MSVC_IMPORT_LIBRARY)
  install(FILES ${ZRIS_MSVC_IMPORT_LIBRARY} ${ZRIS_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# CMake package: find_package(ro_zirazi_dor 0.4) matches any 0.x from 0.4 on, never 1.x.
set(ZRIS_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ro_zirazi_dor)
install(EXPORT ro_zirazi_dor_targets NAMESPACE ro_zirazi_dor:: FILE ro_zirazi_dor-targets.cmake
  DESTINATION ${ZRIS_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ro_zirazi_dor-config.cmake.in
  ${PROJECT_BINARY_DIR}/ro_zirazi_dor-config.cmake INSTALL_DESTINATION ${ZRIS_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ro_zirazi_dor-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ro_zirazi_dor-config.cmake ${PROJECT_BINARY_DIR}/ro_zirazi_dor-config-version.cmake
  DESTINATION ${ZRIS_PACKAGE_DIR})

# pkg-config file, relocatable: its paths start from the folder it lies in.
file(RELATIVE_PATH ZRIS_PC_PREFIX_FROM_PCFILEDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZRIS_PC_PREFIX_FROM_PCFILEDIR ${ZRIS_PC_PREFIX_FROM_PCFILEDIR})
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
    set(ZRIS_PC_${kind} ${CMAKE_INSTALL_${kind}})
  else()
    set(ZRIS_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
list(TRANSFORM ZRIS_CXX_RUNTIME_LIBRARIES PREPEND -l OUTPUT_VARIABLE ZRIS_PC_LIBS_PRIVATE)
list(APPEND ZRIS_PC_LIBS_PRIVATE -pthread)
list(JOIN ZRIS_PC_LIBS_PRIVATE " " ZRIS_PC_LIBS_PRIVATE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ro_zirazi_dor.pc.in ${PROJECT_BINARY_DIR}/ro_zirazi_dor.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ro_zirazi_dor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
