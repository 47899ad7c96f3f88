#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/expected.h"
#include "common/text.h"

namespace zris::capture {

// Why a capture cannot be read on: where in the file, and what is wrong there.
struct CaptureError {
    uint64_t offset = 0;
    std::string message;
};

inline Unexpected<CaptureError> capture_failure(uint64_t offset, std::string message) {
    return unexpected(CaptureError{offset, std::move(message)});
}

inline CaptureError truncation(uint64_t offset, size_t wanted, size_t present) {
    return CaptureError{offset, concat("truncated record: ", wanted, " bytes needed, ", present, " present")};
}

inline Unexpected<CaptureError> truncated_record(uint64_t offset, size_t wanted, size_t present) {
    return unexpected(truncation(offset, wanted, present));
}

// What a step of reading that yields nothing found wrong, if anything.
using ReadProblem = std::optional<CaptureError>;

}  // namespace zris::capture
