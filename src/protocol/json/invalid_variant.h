#pragma once

#include <cstdint>
#include <string>

#include "common/text.h"

namespace zris::json {

// An enum field holds a number without a name, so the message has no JSON text.
struct InvalidVariant {
    int32_t value;

    std::string message() const { return concat("Invalid variant ", value); }
    bool operator==(const InvalidVariant&) const = default;
};

}  // namespace zris::json
