#pragma once
// Compact JSON written straight into a caller's string in one pass: no tree, no whitespace, and
// no allocation once the string has grown to the size of a typical text.

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace zris::json {

class JsonWriter {
public:
    // Appends to `out`; what was in it stays.
    explicit JsonWriter(std::string& out) : out_(out) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // `name` is written as is: keys are fixed field names that need no escapes.
    void key(std::string_view name) {
        separate();
        out_.push_back('"');
        out_.append(name);
        out_.append("\":");
        after_key_ = true;
    }

    void null() { scalar("null"); }
    void boolean(bool value) { scalar(value ? "true" : "false"); }

    template <std::integral I>
        requires(!std::same_as<I, bool>)
    void integer(I value) {
        separate();
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, end);
    }

    // Shortest round-trip digits (see json_number.h); NaN and the infinities become null.
    void number(double value);

    // Escapes '"', '\\' and every control character below 0x20; all else is copied unchanged.
    void string(std::string_view text);

    std::string& out() { return out_; }

private:
    // A value or key after a sibling gets a comma; one right after its key or bracket does not.
    void separate() {
        if (after_key_) {
            after_key_ = false;
        } else if (need_comma_) {
            out_.push_back(',');
        }
        need_comma_ = true;
    }
    void open(char bracket) {
        separate();
        out_.push_back(bracket);
        need_comma_ = false;
    }
    void close(char bracket) {
        out_.push_back(bracket);
        need_comma_ = true;
    }
    void scalar(std::string_view text) {
        separate();
        out_.append(text);
    }

    std::string& out_;
    bool need_comma_ = false;
    bool after_key_ = false;
};

}  // namespace zris::json
