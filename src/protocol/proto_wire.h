#pragma once
// The proto3 wire format: a cursor-based decoder over the caller's bytes and a field encoder over
// any byte sink. Message layouts live in message_codec.cpp; this file knows only wire rules.
//
// Decoder invariants (checked by the fuzzers):
// - never reads outside [begin, end): every length is compared with what remains before use;
// - nested messages and groups go at most RECURSION_LIMIT levels deep, so hostile nesting fails
//   with an error instead of exhausting the stack;
// - the first failure stops decoding; the error collects "Message.field" of every enclosing field.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "common/byte_order.h"
#include "common/small_vector.h"
#include "common/utf8.h"
#include "protocol/decode_error.h"

namespace zris::proto {

inline constexpr int RECURSION_LIMIT = 100;

// A field's key as read: the field number above the three bits of the wire type, in one word so
// that it travels in a register (a key stored in parts and loaded whole stalls on every field).
// The zero key, which no valid input has, stands for a key that failed to read.
class Key {
public:
    constexpr Key() = default;
    constexpr explicit Key(uint32_t tag) : tag_(tag) {}

    uint32_t field() const { return tag_ >> 3; }
    WireType wire_type() const { return static_cast<WireType>(tag_ & 7); }
    explicit operator bool() const { return tag_ != 0; }

private:
    uint32_t tag_ = 0;
};

class Decoder {
public:
    Decoder(const uint8_t* begin, const uint8_t* end) : pos_(begin), end_(end) {}

    // Decodes fields into `message` until `limit`; merge_field(Decoder&, Key, Msg&) is found by ADL.
    template <class Msg>
    bool merge(Msg& message, const uint8_t* limit) {
        while (pos_ < limit) {
            Key key = read_key();
            if (!key || !merge_field(*this, key, message)) return false;
            // Fields are read against the whole input; one that ran past its enclosing message shows here.
            if (pos_ > limit) return fail(DecodeError::Kind::DelimitedLengthExceeded);
        }
        return true;
    }

    template <class Msg>
    bool merge_all(Msg& message) {
        return merge(message, end_);
    }

    const DecodeError& error() const { return *error_; }
    DecodeError&& take_error() { return std::move(*error_); }

    // One known field. `context` is "Message.field", pushed onto the error when the field fails.
    template <class T>
    bool field(Key key, const char* context, T& value) {
        if (read(key, value)) [[likely]]
            return true;
        return add_context(context);
    }

    // An unknown field, skipped according to its wire type.
    bool skip(Key key);

private:
    // Failures are rare; keeping them out of line keeps the field readers small enough to inline.
    [[gnu::cold, gnu::noinline]] bool fail(DecodeError::Kind kind, uint64_t value = 0);
    [[gnu::cold, gnu::noinline]] bool fail_wire_type(WireType actual, WireType expected);
    [[gnu::cold, gnu::noinline]] bool add_context(const char* context);

    bool expect(Key key, WireType expected) {
        if (key.wire_type() == expected) [[likely]]
            return true;
        return fail_wire_type(key.wire_type(), expected);
    }

    size_t remaining() const { return static_cast<size_t>(end_ - pos_); }

    // One- and two-byte varints are nearly everything a sensor sample holds, keys included (fields
    // 1 to 2047). False, with nothing consumed, for anything longer or cut short.
    template <class Unsigned>
    bool read_short_varint(Unsigned& value) {
        if (pos_ < end_ && *pos_ < 0x80) {
            value = *pos_++;
            return true;
        }
        if (end_ - pos_ >= 2 && pos_[1] < 0x80) {
            value = static_cast<Unsigned>((pos_[0] & 0x7Fu) | (Unsigned{pos_[1]} << 7));
            pos_ += 2;
            return true;
        }
        return false;
    }

    bool read_varint(uint64_t& value) { return read_short_varint(value) || read_varint_slow(value); }
    bool read_varint_slow(uint64_t& value);
    bool read_varint32_slow(uint32_t& value);

    // The zero key when the key cannot be read or is invalid.
    Key read_key() {
        uint32_t raw;
        if (read_short_varint(raw)) return make_key(raw);
        return read_key_slow();
    }
    Key read_key_slow();
    Key make_key(uint64_t raw) {
        uint64_t wire_type = raw & 7;
        if (wire_type > 5) [[unlikely]] {
            fail(DecodeError::Kind::InvalidWireTypeValue, wire_type);
            return Key();
        }
        if (raw >> 3 == 0) [[unlikely]] {
            fail(DecodeError::Kind::InvalidTag);
            return Key();
        }
        return Key(static_cast<uint32_t>(raw));
    }
    bool read_length(size_t& length);  // a length prefix that fits in what remains
    bool skip_group(uint32_t field);

    bool read(Key key, uint64_t& value) { return expect(key, WireType::Varint) && read_varint(value); }
    // int32, uint32 and enums keep the low 32 bits of the varint.
    bool read(Key key, uint32_t& value) {
        return expect(key, WireType::Varint) && (read_short_varint(value) || read_varint32_slow(value));
    }
    bool read(Key key, int32_t& value) {
        uint32_t low;
        if (!read(key, low)) return false;
        value = static_cast<int32_t>(low);
        return true;
    }
    bool read(Key key, bool& value) {
        uint64_t wide;
        if (!read(key, wide)) return false;
        value = wide != 0;
        return true;
    }
    template <class E>
        requires std::is_enum_v<E>
    bool read(Key key, E& value) {
        int32_t number;
        if (!read(key, number)) return false;
        value = static_cast<E>(number);
        return true;
    }
    bool read(Key key, float& value) {
        if (!expect(key, WireType::ThirtyTwoBit)) return false;
        if (remaining() < 4) return fail(DecodeError::Kind::BufferUnderflow);
        value = std::bit_cast<float>(load_le32(pos_));
        pos_ += 4;
        return true;
    }
    bool read(Key key, std::vector<uint8_t>& value) {
        size_t length;
        if (!expect(key, WireType::LengthDelimited) || !read_length(length)) return false;
        value.assign(pos_, pos_ + length);
        pos_ += length;
        return true;
    }
    bool read(Key key, std::string& value) {
        size_t length;
        if (!expect(key, WireType::LengthDelimited) || !read_length(length)) return false;
        if (!is_valid_utf8(pos_, length)) return fail(DecodeError::Kind::InvalidUtf8);
        value.assign(reinterpret_cast<const char*>(pos_), length);
        pos_ += length;
        return true;
    }
    // Repeated int32: packed, or one element per occurrence.
    template <size_t N>
    bool read(Key key, SmallVector<int32_t, N>& values) {
        uint64_t single;
        if (key.wire_type() != WireType::LengthDelimited) {
            if (!read(key, single)) return false;
            values.push_back(static_cast<int32_t>(single));
            return true;
        }
        size_t length;
        if (!read_length(length)) return false;
        // Elements are gathered in a local batch and appended in bulk, which keeps the loop in
        // registers. A batch covers at most BATCH bytes, so at most BATCH elements start in it.
        // `p` stays below `limit`, which lies within the input, so p[0] is always readable.
        const uint8_t* limit = pos_ + length;
        const uint8_t* p = pos_;
        constexpr size_t BATCH = 64;
        int32_t batch[BATCH];
        while (p < limit) {
            const uint8_t* batch_end = p + std::min<size_t>(BATCH, static_cast<size_t>(limit - p));
            size_t count = 0;
            while (p < batch_end) {
                if (batch_end - p >= 8 && read_four_two_byte_varints(p, batch + count)) {
                    count += 4;
                    p += 8;
                    continue;
                }
                uint32_t low = p[0];
                if (low < 0x80) {
                    batch[count++] = static_cast<int32_t>(low);
                    p += 1;
                } else if (p + 1 < limit && p[1] < 0x80) {
                    batch[count++] = static_cast<int32_t>((low & 0x7Fu) | (uint32_t{p[1]} << 7));
                    p += 2;
                } else {
                    pos_ = p;
                    uint32_t element;
                    if (!read_varint32_slow(element)) return false;
                    batch[count++] = static_cast<int32_t>(element);
                    p = pos_;
                }
            }
            values.append(batch, count);
        }
        pos_ = p;
        if (pos_ > limit) return fail(DecodeError::Kind::DelimitedLengthExceeded);
        return true;
    }
    // Pressure values (hundreds of counts) are two-byte varints; when the next eight bytes are four
    // of them, decode them together. False, with nothing written, for any other shape.
    static bool read_four_two_byte_varints(const uint8_t* p, int32_t* out) {
        uint64_t word = load_le64(p);
        if ((word & 0x8080808080808080ull) != 0x0080008000800080ull) return false;
        // Each 16-bit lane holds one varint: its low 7 bits, then the second byte's 7 bits above them.
        uint64_t lanes = (word & 0x007F007F007F007Full) | ((word >> 1) & 0x3F803F803F803F80ull);
        out[0] = static_cast<int32_t>(lanes & 0xFFFF);
        out[1] = static_cast<int32_t>((lanes >> 16) & 0xFFFF);
        out[2] = static_cast<int32_t>((lanes >> 32) & 0xFFFF);
        out[3] = static_cast<int32_t>(lanes >> 48);
        return true;
    }

    template <class Msg>
    bool read(Key key, std::optional<Msg>& message) {
        size_t length;
        if (!expect(key, WireType::LengthDelimited) || !read_length(length)) return false;
        if (depth_ >= RECURSION_LIMIT) return fail(DecodeError::Kind::RecursionLimit);
        ++depth_;
        // A second occurrence merges into the first.
        bool ok = merge(message ? *message : message.emplace(), pos_ + length);
        --depth_;
        return ok;
    }

    const uint8_t* pos_;
    const uint8_t* end_;
    int depth_ = 0;
    std::optional<DecodeError> error_;
};

// Byte sinks for FieldEncoder: one appends to a vector, the other only counts (for length prefixes).
class VectorSink {
public:
    explicit VectorSink(std::vector<uint8_t>& out) : out_(out) {}
    void put(uint8_t byte) { out_.push_back(byte); }
    void put(const uint8_t* bytes, size_t count) { out_.insert(out_.end(), bytes, bytes + count); }

private:
    std::vector<uint8_t>& out_;
};

class CountingSink {
public:
    void put(uint8_t) { ++size_; }
    void put(const uint8_t*, size_t count) { size_ += count; }
    size_t size() const { return size_; }

private:
    size_t size_ = 0;
};

// Writes fields in the order called, leaving out proto3 defaults. encode_fields(FieldEncoder&,
// const Msg&) for each message is found by ADL.
template <class Sink>
class FieldEncoder {
public:
    explicit FieldEncoder(Sink& sink) : sink_(sink) {}

    void uint64(uint32_t field, uint64_t value) {
        if (value == 0) return;
        key(field, WireType::Varint);
        varint(value);
    }
    void uint32(uint32_t field, uint32_t value) { uint64(field, value); }
    void boolean(uint32_t field, bool value) { uint64(field, value ? 1 : 0); }
    // Negative int32 values are sign-extended to ten bytes.
    void int32(uint32_t field, int32_t value) { uint64(field, static_cast<uint64_t>(int64_t{value})); }
    template <class E>
    void enumeration(uint32_t field, E value) {
        int32(field, static_cast<int32_t>(value));
    }
    // Written whenever it compares unequal to 0.0: a NaN is written, -0.0 is not.
    void float32(uint32_t field, float value) {
        if (!(value != 0.0f)) return;
        key(field, WireType::ThirtyTwoBit);
        uint32_t bits = std::bit_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) sink_.put(static_cast<uint8_t>(bits >> shift));
    }
    void bytes(uint32_t field, std::span<const uint8_t> value) {
        if (value.empty()) return;
        key(field, WireType::LengthDelimited);
        varint(value.size());
        sink_.put(value.data(), value.size());
    }
    void string(uint32_t field, const std::string& value) {
        bytes(field, {reinterpret_cast<const uint8_t*>(value.data()), value.size()});
    }
    template <size_t N>
    void packed(uint32_t field, const SmallVector<int32_t, N>& values) {
        if (values.empty()) return;
        size_t length = 0;
        for (int32_t value : values) length += varint_size(static_cast<uint64_t>(int64_t{value}));
        key(field, WireType::LengthDelimited);
        varint(length);
        for (int32_t value : values) varint(static_cast<uint64_t>(int64_t{value}));
    }
    template <class Msg>
    void message(uint32_t field, const std::optional<Msg>& value) {
        if (!value) return;
        CountingSink counter;
        FieldEncoder<CountingSink> sizer(counter);
        encode_fields(sizer, *value);
        key(field, WireType::LengthDelimited);
        varint(counter.size());
        encode_fields(*this, *value);
    }

private:
    static size_t varint_size(uint64_t value) {
        size_t size = 1;
        while (value >= 0x80) {
            value >>= 7;
            ++size;
        }
        return size;
    }
    void varint(uint64_t value) {
        while (value >= 0x80) {
            sink_.put(static_cast<uint8_t>(value | 0x80));
            value >>= 7;
        }
        sink_.put(static_cast<uint8_t>(value));
    }
    void key(uint32_t field, WireType wire_type) { varint(uint64_t{field} << 3 | static_cast<uint8_t>(wire_type)); }

    Sink& sink_;
};

template <class Msg>
void encode_message(const Msg& message, std::vector<uint8_t>& out) {
    VectorSink sink(out);
    FieldEncoder<VectorSink> encoder(sink);
    encode_fields(encoder, message);
}

}  // namespace zris::proto
