#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zris {

enum class WireType : uint8_t {
    Varint = 0, SixtyFourBit = 1, LengthDelimited = 2, StartGroup = 3, EndGroup = 4, ThirtyTwoBit = 5,
};

// A protocol-buffers decoding failure. Renders as
// "failed to decode Protobuf message: Inner.field: Outer.field: description".
class DecodeError {
public:
    enum class Kind {
        InvalidVarint, InvalidKey, InvalidWireTypeValue, InvalidTag, UnexpectedWireType, BufferUnderflow,
        DelimitedLengthExceeded, InvalidUtf8, RecursionLimit, UnexpectedEndGroup,
    };

    explicit DecodeError(Kind kind, uint64_t value = 0, WireType actual = {}, WireType expected = {})
        : kind_(kind), value_(value), actual_(actual), expected_(expected) {}

    Kind kind() const { return kind_; }
    // "Message.field" of each enclosing field, innermost first.
    const std::vector<const char*>& context() const { return context_; }
    void push_context(const char* message_dot_field) { context_.push_back(message_dot_field); }

    std::string description() const;
    std::string message() const;

private:
    Kind kind_;
    uint64_t value_;  // the key, or the wire-type value, where the description shows one
    WireType actual_;
    WireType expected_;
    std::vector<const char*> context_;
};

}  // namespace zris
