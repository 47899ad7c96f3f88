#pragma once
// NUL-terminated copies of the texts that C callbacks receive. Typical ones fit inline, so
// dispatching a message or reporting progress allocates nothing, even when memory has run out.

#include <cstddef>
#include <string_view>

#include "common/small_vector.h"

namespace zris::host {

template <size_t InlineChars>
class CStringCopy {
public:
    explicit CStringCopy(std::string_view text) {
        chars_.append(text.data(), text.size());
        chars_.push_back('\0');
    }

    const char* c_str() const { return chars_.data(); }
    std::string_view view() const { return {chars_.data(), chars_.size() - 1}; }

private:
    SmallVector<char, InlineChars> chars_;
};

using DeviceIdCopy = CStringCopy<64>;
// Progress messages: the longest the kit writes is under 100 characters.
using MessageCopy = CStringCopy<128>;

}  // namespace zris::host
