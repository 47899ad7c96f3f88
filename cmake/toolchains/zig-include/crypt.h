/* Python 3.8's Python.h includes <crypt.h>, which Zig's glibc headers lack (it moved to libxcrypt).
 * The module calls nothing of it, so an empty header does. */
