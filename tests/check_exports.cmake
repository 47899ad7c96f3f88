# The shared library exports exactly the functions the public header declares: every zris_
# function declared with ZRIS_API is exported, and nothing else is; and each is declared noexcept
# for C++ callers, which makes the compiler hold every definition to it, except the entries that
# may run a callback or a cancellation point on the caller's thread.
# A host's shared library linked with the whole static library exports none of the kit's functions.
# An MSVC import library (.lib) counts as the exports it names, all from one DLL.
# Usage: cmake -DLIBRARY=<shared library> -DHEADER=<public header> [-DOBJDUMP=<objdump>] -P check_exports.cmake
#        cmake -DLIBRARY=<import library .lib> -DIMPORTS_FROM=<its DLL's file name> -DNM=<nm> -DHEADER=<public header>
#              -P check_exports.cmake
#        cmake -DHOST_LIBRARY=<host's shared library> -DHOST_EXPORT=<its own function> [-DOBJDUMP=<objdump>]
#              -P check_exports.cmake
# OBJDUMP names the target's objdump, which lists a Windows DLL's exports.
cmake_minimum_required(VERSION 3.25)

# The names a shared library exports. A Windows DLL lists them in its export table, one
# "[ordinal] name" line each; an import library holds one "__imp_name" pointer per function it
# names, and one import descriptor named after the DLL they come from.
function(list_exports library out)
  if(library MATCHES "\\.lib$")
    execute_process(COMMAND ${NM} ${library} OUTPUT_VARIABLE table RESULT_VARIABLE status)
    get_filename_component(dll_stem ${IMPORTS_FROM} NAME_WE)
    if(status EQUAL 0 AND NOT table MATCHES " __IMPORT_DESCRIPTOR_${dll_stem}\n")
      message(FATAL_ERROR "${library} does not import from ${IMPORTS_FROM}")
    endif()
    string(REGEX MATCHALL " __imp_[A-Za-z_][A-Za-z0-9_]*" symbols "${table}")
    list(REMOVE_DUPLICATES symbols)
    list(TRANSFORM symbols REPLACE "__imp_" "")
    list(JOIN symbols "\n" symbols)
  elseif(library MATCHES "\\.dll$")
    execute_process(COMMAND ${OBJDUMP} -p ${library} OUTPUT_VARIABLE table RESULT_VARIABLE status)
    string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_]*" symbols "${table}")
    list(JOIN symbols "\n" symbols)
  else()
    execute_process(COMMAND nm -D --defined-only ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the exports of ${library} failed")
  endif()
  set(exported "")
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  foreach(line ${lines})
    string(REGEX REPLACE "^.* " "" name "${line}")
    string(REGEX REPLACE "@.*$" "" name "${name}")  # a version tag, if the library has one
    list(APPEND exported ${name})
  endforeach()
  set(${out} ${exported} PARENT_SCOPE)
endfunction()

if(HOST_LIBRARY)
  list_exports(${HOST_LIBRARY} exported)
  # Its own export shows that the listing sees the library's exports at all.
  if(NOT HOST_EXPORT IN_LIST exported)
    message(FATAL_ERROR "${HOST_LIBRARY} does not export ${HOST_EXPORT}; it exports: ${exported}")
  endif()
  list(FILTER exported INCLUDE REGEX "^zris_")
  if(exported)
    message(FATAL_ERROR "${HOST_LIBRARY} hands the kit's functions on: ${exported}")
  endif()
  message(STATUS "${HOST_LIBRARY} exports none of the kit's functions")
  return()
endif()

list_exports(${LIBRARY} exported)

file(STRINGS ${HEADER} declarations REGEX "ZRIS_API .*zris_[a-z0-9_]+\\(")
set(declared "")
foreach(declaration ${declarations})
  string(REGEX MATCH "zris_[a-z0-9_]+\\(" name "${declaration}")
  string(REGEX REPLACE "\\($" "" name "${name}")
  list(APPEND declared ${name})
endforeach()

list(LENGTH declared declared_count)
if(declared_count EQUAL 0)
  message(FATAL_ERROR "no ZRIS_API function found in ${HEADER}")
endif()
set(exported_only ${exported})
list(REMOVE_ITEM exported_only ${declared})
set(declared_only ${declared})
list(REMOVE_ITEM declared_only ${exported})
if(exported_only OR declared_only)
  message(FATAL_ERROR "exports differ from the header:\n"
    "  exported but not declared: ${exported_only}\n  declared but not exported: ${declared_only}")
endif()
# Each declaration promises that no exception leaves it, so each definition must keep that promise;
# the entries that may run a callback or a cancellation point let an ending thread's unwinding pass
# instead, and must not promise it.
set(may_end_threads zris_initialize_logging zris_did_receive_data zris_start_dfu zris_start_mock_dfu)
file(READ ${HEADER} header_text)
string(REGEX MATCHALL "\nZRIS_API [^;#]*" full_declarations "${header_text}")  # each up to its ';'
foreach(declaration ${full_declarations})
  string(REGEX MATCH "zris_[a-z0-9_]+" name "${declaration}")
  if(name IN_LIST may_end_threads)
    if(declaration MATCHES "ZRIS_NOEXCEPT$")
      message(FATAL_ERROR "declared ZRIS_NOEXCEPT though a thread may end in it:${declaration}")
    endif()
  elseif(NOT declaration MATCHES "ZRIS_NOEXCEPT$")
    message(FATAL_ERROR "declared without ZRIS_NOEXCEPT:${declaration}")
  endif()
endforeach()
message(STATUS "${declared_count} functions exported, each declared as its kind requires")
