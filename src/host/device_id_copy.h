#pragma once
// The NUL-terminated copy of a device id that callbacks receive. Typical ids fit inline, so
// dispatching a message allocates nothing.

#include <string_view>

#include "common/small_vector.h"

namespace zris::host {

class DeviceIdCopy {
public:
    explicit DeviceIdCopy(std::string_view id) {
        chars_.append(id.data(), id.size());
        chars_.push_back('\0');
    }

    const char* c_str() const { return chars_.data(); }
    std::string_view view() const { return {chars_.data(), chars_.size() - 1}; }

private:
    SmallVector<char, 64> chars_;
};

}  // namespace zris::host
