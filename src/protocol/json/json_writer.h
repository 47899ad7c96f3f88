#pragma once
// Compact JSON written straight into a caller's buffer in one pass: no tree, no whitespace, and
// no allocation once the buffer has grown to the size of a typical text. Each token is written
// through a cursor into room reserved ahead in the buffer, which is never filled beforehand. The
// writer keeps the cursor and the end of the room to itself, and hands the buffer its text's end
// when asked for the text and when it goes out of scope.

#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "common/text_buffer.h"
#include "protocol/json/json_integer.h"
#include "protocol/json/json_number.h"

namespace zris::json {

// An object key as it is written after a sibling: comma, quote, name, quote and colon, built at
// compile time in a fixed-width array so that writing it is one fixed-size copy whatever the name.
// The first key of an object starts one byte later, past the comma, so a copy is WIDTH - 1 bytes
// either way and the whole text must fit in them. Keys are passed as template arguments, which
// gives each one static storage.
struct JsonKey {
    static constexpr size_t WIDTH = 32;

    // `name` is a field name: printable ASCII without '"' or '\\', so it needs no escapes.
    template <size_t N>
    consteval JsonKey(const char (&name)[N]) : size(N - 1 + 4) {  // NOLINT: built from a literal on purpose
        static_assert(N - 1 + 4 <= WIDTH - 1, "a key this long needs a wider JsonKey");
        text[0] = ',';
        text[1] = '"';
        for (size_t i = 0; i + 1 < N; ++i) {
            if (name[i] < 0x20 || name[i] == '"' || name[i] == '\\') throw "a key must need no escapes";
            text[2 + i] = name[i];
        }
        text[N + 1] = '"';
        text[N + 2] = ':';
    }

    char text[WIDTH] = {};
    size_t size;
};

// A number rendered once, for a value written under more than one key.
class NumberText {
public:
    // `value` must be finite (checked in debug and sanitizer builds).
    explicit NumberText(double value) : size_(static_cast<uint8_t>(write_number(text_, value) - text_)) {}

private:
    friend class JsonWriter;
    char text_[MAX_NUMBER_LEN];
    uint8_t size_;
};

class JsonWriter {
public:
    // Appends to `out`; what was in it stays.
    explicit JsonWriter(TextBuffer& out) : out_(out), cursor_(out.room(0)), room_end_(out.room_end()) {}
    ~JsonWriter() { out_.end_at(cursor_); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    void key(const JsonKey& name) {
        end_at(key_room(name, 0));
        need_comma_ = false;
    }

    void null() { scalar("null"); }
    void boolean(bool value) { scalar(value ? "true" : "false"); }

    template <std::integral I>
        requires(!std::same_as<I, bool>)
    void integer(I value) {
        end_at(write_integer(value_room(MAX_INTEGER_LEN), widened(value)));
    }

    // An array of integers, with room for all of them reserved at once.
    void integer_array(std::span<const int32_t> values) {
        char* at = value_room(values.size() * (MAX_INTEGER_LEN + 1) + 2);
        *at++ = '[';
        for (size_t i = 0; i < values.size(); ++i) {
            *at = ',';
            at += i != 0;
            at = write_integer(at, values[i]);
        }
        *at++ = ']';
        end_at(at);
    }

    // Shortest round-trip digits (see json_number.h); NaN and the infinities become null.
    void number(double value);

    // A key and its value in one step, with room for both reserved at once.
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    void member(const JsonKey& name, I value) {
        end_at(write_integer(key_room(name, MAX_INTEGER_LEN), widened(value)));
    }
    void member(const JsonKey& name, const NumberText& number) {
        char* at = key_room(name, MAX_NUMBER_LEN);
        std::memcpy(at, number.text_, MAX_NUMBER_LEN);  // fixed-size: no library call
        end_at(at + number.size_);
    }

    // Escapes '"', '\\' and every control character below 0x20; all else is copied unchanged.
    void string(std::string_view text);
    // A string known to need no escapes, such as an enum value's name: copied without a look.
    void plain_string(std::string_view text) {
        char* at = value_room(text.size() + 2);
        *at++ = '"';
        std::memcpy(at, text.data(), text.size());
        at += text.size();
        *at++ = '"';
        end_at(at);
    }

    // The whole buffer's text, this writer's included.
    std::string_view text() {
        out_.end_at(cursor_);
        return out_.view();
    }
    // Drops everything after the buffer's first `size` bytes; writing goes on from there.
    void truncate(size_t size) {
        out_.end_at(cursor_);
        out_.truncate(size);
        cursor_ = out_.room(0);
    }

private:
    // At least `len` writable bytes at the cursor.
    char* room(size_t len) {
        if (static_cast<size_t>(room_end_ - cursor_) < len) grow(len);
        return cursor_;
    }
    void grow(size_t len) {
        out_.end_at(cursor_);
        cursor_ = out_.room(len);
        room_end_ = out_.room_end();
    }
    void end_at(char* at) { cursor_ = at; }

    // Writes the key, with its comma when it follows a sibling, and returns the cursor after it,
    // with room for a value of up to `len` bytes. The next key or value follows a sibling.
    char* key_room(const JsonKey& name, size_t len) {
        char* at = room(JsonKey::WIDTH + len);
        size_t first = need_comma_ ? 0 : 1;
        std::memcpy(at, name.text + first, JsonKey::WIDTH - 1);  // fixed-size: no library call
        need_comma_ = true;
        return at + name.size - first;
    }

    template <std::integral I>
    static auto widened(I value) {
        using Wide = std::conditional_t<std::is_signed_v<I>, std::conditional_t<sizeof(I) <= 4, int32_t, int64_t>,
                                        std::conditional_t<sizeof(I) <= 4, uint32_t, uint64_t>>;
        return static_cast<Wide>(value);
    }

    // Room for a value of up to `len` bytes, with its comma written when it follows a sibling.
    char* value_room(size_t len) {
        char* at = room(len + 1);
        *at = ',';
        at += need_comma_;
        need_comma_ = true;
        return at;
    }
    void open(char bracket) {
        char* at = value_room(1);
        *at++ = bracket;
        end_at(at);
        need_comma_ = false;
    }
    void close(char bracket) {
        char* at = room(1);
        *at++ = bracket;
        end_at(at);
        need_comma_ = true;
    }
    void scalar(std::string_view text) {
        char* at = value_room(text.size());
        std::memcpy(at, text.data(), text.size());
        end_at(at + text.size());
    }

    TextBuffer& out_;
    char* cursor_;     // the text ends here
    char* room_end_;   // the room reserved ahead ends here
    bool need_comma_ = false;  // the next key or value follows a sibling
};

}  // namespace zris::json
