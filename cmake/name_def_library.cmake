# Writes OUTPUT: the module-definition file EXPORTS (the linker's list of a DLL's exports) headed
# by the DLL's name, which Microsoft's lib /def needs to make an import library for it.
# Usage: cmake -DDLL=<DLL file name> -DEXPORTS=<linker's .def> -DOUTPUT=<.def to write> -P name_def_library.cmake
file(READ ${EXPORTS} exports)
file(WRITE ${OUTPUT} "LIBRARY ${DLL}\n${exports}")
