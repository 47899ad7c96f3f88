# libprotobuf's view of the link's messages (insole.proto): the peer of the benchmarks and of the
# differential test. Included by both; the target is made once, by whichever comes first.
include_guard(GLOBAL)
find_package(Protobuf REQUIRED)
protobuf_generate_cpp(INSOLE_PROTO_SOURCES INSOLE_PROTO_HEADERS ${CMAKE_CURRENT_LIST_DIR}/insole.proto)
add_library(insole_proto STATIC ${INSOLE_PROTO_SOURCES} ${INSOLE_PROTO_HEADERS})
target_include_directories(insole_proto PUBLIC ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(insole_proto PUBLIC protobuf::libprotobuf)
target_compile_options(insole_proto PRIVATE -w)  # generated code, not ours to warn about
