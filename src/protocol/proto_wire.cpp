#include "protocol/proto_wire.h"

namespace zris::proto {

bool Decoder::read_varint_slow(uint64_t& value) {
    uint64_t result = 0;
    for (int i = 0; i < 10; ++i) {
        if (pos_ == end_) return fail(DecodeError::Kind::InvalidVarint);
        uint8_t byte = *pos_++;
        // The tenth byte may only carry the 64th bit.
        if (i == 9 && byte > 1) return fail(DecodeError::Kind::InvalidVarint);
        result |= uint64_t{byte & 0x7Fu} << (7 * i);
        if (byte < 0x80) {
            value = result;
            return true;
        }
    }
    return fail(DecodeError::Kind::InvalidVarint);
}

bool Decoder::read_key(Key& key) {
    uint64_t raw;
    if (!read_varint(raw)) return false;
    if (raw > UINT32_MAX) return fail(DecodeError::Kind::InvalidKey, raw);
    uint64_t wire_type = raw & 7;
    if (wire_type > 5) return fail(DecodeError::Kind::InvalidWireTypeValue, wire_type);
    if (raw >> 3 == 0) return fail(DecodeError::Kind::InvalidTag);
    key = {static_cast<uint32_t>(raw >> 3), static_cast<WireType>(wire_type)};
    return true;
}

bool Decoder::read_length(size_t& length) {
    uint64_t declared;
    if (!read_varint(declared)) return false;
    if (declared > remaining()) return fail(DecodeError::Kind::BufferUnderflow);
    length = static_cast<size_t>(declared);
    return true;
}

bool Decoder::skip(Key key) {
    uint64_t ignored;
    size_t length = 0;
    switch (key.wire_type) {
        case WireType::Varint: return read_varint(ignored);
        case WireType::SixtyFourBit: length = 8; break;
        case WireType::ThirtyTwoBit: length = 4; break;
        case WireType::LengthDelimited:
            if (!read_length(length)) return false;
            break;
        case WireType::StartGroup: return skip_group(key.field);
        case WireType::EndGroup: return fail(DecodeError::Kind::UnexpectedEndGroup);
    }
    if (length > remaining()) return fail(DecodeError::Kind::BufferUnderflow);
    pos_ += length;
    return true;
}

bool Decoder::skip_group(uint32_t field) {
    if (depth_ >= RECURSION_LIMIT) return fail(DecodeError::Kind::RecursionLimit);
    ++depth_;
    for (;;) {
        Key inner;
        if (!read_key(inner)) return false;
        if (inner.wire_type == WireType::EndGroup) {
            if (inner.field != field) return fail(DecodeError::Kind::UnexpectedEndGroup);
            break;
        }
        if (!skip(inner)) return false;
    }
    --depth_;
    return true;
}

}  // namespace zris::proto
