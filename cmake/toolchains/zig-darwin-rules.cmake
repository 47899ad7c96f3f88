# Read after CMake's own Darwin rules (CMAKE_USER_MAKE_RULES_OVERRIDE). Zig's Mach-O linker makes
# no bundles, so a loadable module (the Python module) is linked as a dylib, which the interpreter
# loads alike.
set(CMAKE_SHARED_MODULE_CREATE_C_FLAGS -shared)
set(CMAKE_SHARED_MODULE_CREATE_CXX_FLAGS -shared)
