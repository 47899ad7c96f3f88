#pragma once

#include <cstdint>
#include <string>

namespace zris::capture {

// Why a capture cannot be read on: where in the file, and what is wrong there.
struct CaptureError {
    uint64_t offset = 0;
    std::string message;
};

}  // namespace zris::capture
