# The import library an MSVC host links to use the MinGW-built DLL through its C interface:
# ro_zirazi_dor.lib, beside MinGW's own libro_zirazi_dor.dll.a. The linker writes the DLL's export
# table out as it links the DLL, so the list cannot drift from what the DLL exports; it becomes
# ro_zirazi_dor.def with the DLL's name, and a dlltool turns that into the import library.
# llvm-dlltool comes first: it writes the short import format of Microsoft's own tools. The export
# check holds both the DLL and this library to the header.
set(ZRIS_DEF_FILE ${PROJECT_BINARY_DIR}/ro_zirazi_dor.def)
set(ZRIS_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/ro_zirazi_dor.lib)
set(linker_exports ${PROJECT_BINARY_DIR}/ro_zirazi_dor-exports.def)

find_program(ZRIS_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
if(NOT ZRIS_DLLTOOL)
  set(ZRIS_DLLTOOL ${CMAKE_DLLTOOL})
endif()
if(NOT ZRIS_DLLTOOL)
  message(FATAL_ERROR "no dlltool found to write the MSVC import library: install llvm or MinGW's binutils")
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(AMD64|x86_64)$")
  set(ZRIS_DLLTOOL_MACHINE i386:x86-64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(ARM64|aarch64)$")
  set(ZRIS_DLLTOOL_MACHINE arm64)
else()
  set(ZRIS_DLLTOOL_MACHINE i386)
endif()

target_link_options(ro_zirazi_dor PRIVATE -Wl,--output-def,${linker_exports})
add_custom_command(TARGET ro_zirazi_dor POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE_NAME:ro_zirazi_dor> -DEXPORTS=${linker_exports}
          -DOUTPUT=${ZRIS_DEF_FILE} -P ${CMAKE_CURRENT_LIST_DIR}/name_def_library.cmake
  COMMAND ${ZRIS_DLLTOOL} -m ${ZRIS_DLLTOOL_MACHINE} -d ${ZRIS_DEF_FILE} -l ${ZRIS_MSVC_IMPORT_LIBRARY}
          -D $<TARGET_FILE_NAME:ro_zirazi_dor>
  BYPRODUCTS ${linker_exports} ${ZRIS_DEF_FILE} ${ZRIS_MSVC_IMPORT_LIBRARY}
  COMMENT "Writing the MSVC import library ro_zirazi_dor.lib"
  VERBATIM)
