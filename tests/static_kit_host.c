/* A host's own shared library with the whole static library inside: it exports its own function
 * and none of the kit's. Having one export of its own also keeps MinGW's linker from exporting
 * every symbol, which it does for a DLL that marks nothing. */
#include "ro_zirazi_dor.h"

#ifdef _WIN32
#define HOST_API __declspec(dllexport)
#else
#define HOST_API __attribute__((visibility("default")))
#endif

HOST_API void host_start_logging(void) {
    zris_initialize_logging(0);
}
