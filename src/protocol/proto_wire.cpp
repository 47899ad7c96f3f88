/*
 * Slow and error paths of the protobuf wire Decoder, which reads forward from pos_ to end_. It
 * covers varints read with or without room for ten bytes, key checks, bounded lengths, and the
 * skipping of unknown fields and groups. Each failure stores a DecodeError in error_ and returns
 * false or an empty Key, which callers pass upward.
 */
#include "protocol/proto_wire.h"

#include <bit>
#include <cstring>

namespace zris::proto {

bool Decoder::fail(DecodeError::Kind kind, uint64_t value) {
    error_.emplace(kind, value);
    return false;
}

bool Decoder::fail_wire_type(WireType actual, WireType expected) {
    error_.emplace(DecodeError::Kind::UnexpectedWireType, 0, actual, expected);
    return false;
}

// Only valid once a failure has set error_, since it dereferences the optional.
bool Decoder::add_context(const char* context) {
    error_->push_context(context);
    return false;
}

bool Decoder::read_varint_slow(uint64_t& value) {
    uint64_t result = 0;
    if (remaining() >= 10) {
        // Room for the longest varint: no bounds checks (negative int32 values take ten bytes).
        for (int i = 0; i < 10; ++i) {
            uint8_t byte = pos_[i];
            result |= uint64_t{byte & 0x7Fu} << (7 * i);
            if (byte < 0x80) {
                // Bit 63 lands in the tenth byte's lowest bit; any higher bit there would overflow
                // 64 bits.
                if (i == 9 && byte > 1) return fail(DecodeError::Kind::InvalidVarint);
                pos_ += i + 1;
                value = result;
                return true;
            }
        }
        // Ten continuation bytes in a row is too long for any 64-bit varint.
        return fail(DecodeError::Kind::InvalidVarint);
    }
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

bool Decoder::read_varint32_slow(uint32_t& value) {
    if (remaining() < 10) {
        uint64_t wide;
        if (!read_varint_slow(wide)) return false;
        value = static_cast<uint32_t>(wide);
        return true;
    }
    // With room for the longest varint, find its end with one 8-byte load instead of a loop
    // (a negative int32 always takes ten bytes). Only the first five bytes reach the low 32 bits.
    uint64_t word = load_le64(pos_);
    // A clear top bit ends the varint. For 0x96 0x01, only byte 1 stops, so countr_zero gives 15
    // and length is 15 / 8 + 1 = 2.
    uint64_t stops = ~word & 0x8080808080808080ull;
    size_t length;
    if (stops != 0) {
        length = static_cast<size_t>(std::countr_zero(stops)) / 8 + 1;
        // Masks off the bytes after the varint; at length 8 the 64-bit shift would be undefined,
        // so no mask is applied.
        if (length < 8) word &= (uint64_t{1} << (8 * length)) - 1;
    } else if (pos_[8] < 0x80) {
        // Bytes 9 and 10 only carry bits above 55, beyond the 32-bit result, so word already holds
        // everything needed.
        length = 9;
    } else if (pos_[9] <= 1) {  // the tenth byte may only carry the 64th bit
        length = 10;
    } else {
        return fail(DecodeError::Kind::InvalidVarint);
    }
    // Removes each byte's continuation bit: group k moves from bit 8k down to 7k. For 0x96 0x01,
    // 0x16 | 0x80 = 150.
    value = static_cast<uint32_t>((word & 0x7F) | ((word >> 1) & (0x7Full << 7)) | ((word >> 2) & (0x7Full << 14)) |
                                  ((word >> 3) & (0x7Full << 21)) | ((word >> 4) & (0x7Full << 28)));
    pos_ += length;
    return true;
}

Key Decoder::read_key_slow() {
    uint64_t raw;
    if (!read_varint_slow(raw)) return Key();
    if (raw > UINT32_MAX) {
        fail(DecodeError::Kind::InvalidKey, raw);
        return Key();
    }
    return make_key(raw);
}

bool Decoder::read_length(size_t& length) {
    uint64_t declared;
    if (!read_varint(declared)) return false;
    // Compared before the cast, so a huge declared length cannot truncate into a small, seemingly
    // valid one.
    if (declared > remaining()) return fail(DecodeError::Kind::BufferUnderflow);
    length = static_cast<size_t>(declared);
    return true;
}

bool Decoder::skip(Key key) {
    uint64_t ignored;
    size_t length = 0;
    switch (key.wire_type()) {
        case WireType::Varint: return read_varint(ignored);
        case WireType::SixtyFourBit: length = 8; break;
        case WireType::ThirtyTwoBit: length = 4; break;
        case WireType::LengthDelimited:
            if (!read_length(length)) return false;
            break;
        case WireType::StartGroup: return skip_group(key.field());
        case WireType::EndGroup: return fail(DecodeError::Kind::UnexpectedEndGroup);
    }
    // Length-delimited sizes already passed this check in read_length; fixed sizes are checked
    // only here.
    if (length > remaining()) return fail(DecodeError::Kind::BufferUnderflow);
    pos_ += length;
    return true;
}

bool Decoder::skip_group(uint32_t field) {
    // Limits nesting, since groups within groups recurse through skip.
    if (depth_ >= RECURSION_LIMIT) return fail(DecodeError::Kind::RecursionLimit);
    ++depth_;
    for (;;) {
        Key inner = read_key();
        if (!inner) return false;
        if (inner.wire_type() == WireType::EndGroup) {
            // An EndGroup for another field does not close this group.
            if (inner.field() != field) return fail(DecodeError::Kind::UnexpectedEndGroup);
            break;
        }
        if (!skip(inner)) return false;
    }
    --depth_;
    return true;
}

}  // namespace zris::proto
