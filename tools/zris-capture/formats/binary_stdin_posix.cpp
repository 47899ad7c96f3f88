#include "formats/binary_stdin.h"

namespace zris::capture {

// POSIX streams have no text mode.
bool make_stdin_binary() { return true; }

}  // namespace zris::capture
