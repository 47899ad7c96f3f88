/*
 * Sets standard input to binary mode through the C runtime.
 */
#include "formats/binary_stdin.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace zris::capture {

bool make_stdin_binary() { return _setmode(_fileno(stdin), _O_BINARY) != -1; }

}  // namespace zris::capture
