#pragma once
// A capture piped in on standard input must arrive byte for byte: Windows opens it in text mode,
// which turns CR LF into LF and stops at the first 0x1A. One file per platform:
// binary_stdin_windows.cpp, binary_stdin_posix.cpp.

namespace zris::capture {

// Puts standard input in binary mode where the platform has another; false if that failed.
bool make_stdin_binary();

}  // namespace zris::capture
