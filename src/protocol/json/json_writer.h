#pragma once
// Compact JSON written straight into a caller's string in one pass: no tree, no whitespace, and
// no allocation once the string has grown to the size of a typical text. Tokens are written
// through a cursor into room reserved ahead in the string, which is trimmed to the text when the
// writer is done (or goes out of scope).

#include <charconv>
#include <concepts>
#include <cstring>
#include <string>
#include <string_view>

namespace zris::json {

class JsonWriter {
public:
    // Appends to `out`; what was in it stays.
    explicit JsonWriter(std::string& out) : out_(out), end_(out.size()) {}
    ~JsonWriter() { done(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // `name` is written as is: keys are fixed field names that need no escapes.
    void key(std::string_view name) {
        char* at = room(name.size() + 4);
        at = separate(at);
        *at++ = '"';
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        *at++ = '"';
        *at++ = ':';
        end_at(at);
        after_key_ = true;
    }

    void null() { scalar("null"); }
    void boolean(bool value) { scalar(value ? "true" : "false"); }

    template <std::integral I>
        requires(!std::same_as<I, bool>)
    void integer(I value) {
        char* at = separate(room(24));
        end_at(std::to_chars(at, at + 22, value).ptr);
    }

    // Shortest round-trip digits (see json_number.h); NaN and the infinities become null.
    void number(double value);

    // Escapes '"', '\\' and every control character below 0x20; all else is copied unchanged.
    void string(std::string_view text);

    // Length of the text in the string so far (what was there before included).
    size_t size() const { return end_; }
    // Drops everything after the first `size` bytes.
    void truncate(size_t size) { end_ = size; }
    // Trims the string to the text; the writer may go on writing after this.
    std::string& done() {
        out_.resize(end_);
        return out_;
    }

private:
    // Grows the string in steps of this much spare room, so a warm string is reused in place.
    static constexpr size_t GROWTH = 512;

    // At least `len` writable bytes at the cursor.
    char* room(size_t len) {
        if (out_.size() - end_ < len) out_.resize(end_ + len + GROWTH);
        return out_.data() + end_;
    }
    void end_at(char* at) { end_ = static_cast<size_t>(at - out_.data()); }

    // A value or key after a sibling gets a comma; one right after its key or bracket does not.
    char* separate(char* at) {
        if (after_key_) {
            after_key_ = false;
        } else if (need_comma_) {
            *at++ = ',';
        }
        need_comma_ = true;
        return at;
    }
    void open(char bracket) {
        char* at = separate(room(2));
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
        char* at = separate(room(text.size() + 1));
        std::memcpy(at, text.data(), text.size());
        end_at(at + text.size());
    }

    std::string& out_;
    size_t end_;  // the text ends here; bytes after it are room reserved ahead
    bool need_comma_ = false;
    bool after_key_ = false;
};

}  // namespace zris::json
