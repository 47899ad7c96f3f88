// Any bytes as an InsoleResp payload, decoded and rendered as JSON: nothing crashes or reads outside
// the payload, a refused rendering names an enum number, and every rendering is one strict, compact
// JSON value (RFC 8259 grammar, valid UTF-8, no whitespace) whose object keys strictly ascend
// bytewise at every level.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_require.h"
#include "protocol/insole_resp.h"
#include "protocol/json/insole_resp_json.h"

namespace {

using zris::fuzz::require;

// A recursive-descent checker; nesting beyond MAX_DEPTH is refused, so it cannot exhaust the stack.
class StrictJson {
public:
    // The checker only views the text, so the text must outlive it. Parsing starts at offset 0.
    explicit StrictJson(std::string_view text) : text_(text) {}

    // Whitespace is never skipped anywhere, so a space between tokens fails inside the grammar,
    // and any bytes after the single value fail this end check.
    bool valid() { return value(0) && at_ == text_.size(); }

private:
    // A value reached inside 33 nested containers is refused. Recursion therefore stays bounded
    // whatever the text holds.
    static constexpr int MAX_DEPTH = 32;

    // Dispatch is on the first byte. Anything unrecognised goes to number(), which refuses it when
    // neither '0' nor a digit follows an optional '-'; a leading space or '+' fails this way.
    bool value(int depth) {
        if (depth > MAX_DEPTH || at_ >= text_.size()) return false;
        switch (text_[at_]) {
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            // A plain string value is validated but not collected.
            case '"': return string(nullptr);
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    // Keys are gathered as std::string, whose comparison goes by unsigned bytes. {"a":1,"b":2}
    // passes, {"b":1,"a":2} fails, and a duplicate key such as {"a":1,"a":2} fails because the
    // order must strictly ascend.
    bool object(int depth) {
        ++at_;
        if (take('}')) return true;
        std::string previous_key;
        for (bool first = true;; first = false) {
            std::string key;
            if (!string(&key) || !take(':') || !value(depth)) return false;
            if (!first && !(previous_key < key)) return false;  // bytewise, strictly ascending
            previous_key = std::move(key);
            if (take('}')) return true;
            if (!take(',')) return false;
        }
    }

    // "[1,]" fails because value() is called on the ']' after the comma and refuses it.
    bool array(int depth) {
        ++at_;
        if (take(']')) return true;
        for (;;) {
            if (!value(depth)) return false;
            if (take(']')) return true;
            if (!take(',')) return false;
        }
    }

    // Control bytes below 0x20 must appear escaped. A string cut off before its closing quote
    // returns false at the end of the loop.
    bool string(std::string* decoded) {
        if (!take('"')) return false;
        while (at_ < text_.size()) {
            auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '"') {
                ++at_;
                return true;
            }
            if (byte < 0x20) return false;
            if (byte == '\\') {
                if (!escape()) return false;
                if (decoded) decoded->push_back('\\');  // escapes only matter for ordering, never in our keys
                continue;
            }
            // A length of 0 means the bytes at at_ are not well-formed UTF-8.
            size_t len = utf8_sequence_len(at_);
            if (len == 0) return false;
            if (decoded) decoded->append(text_.substr(at_, len));
            at_ += len;
        }
        return false;
    }

    bool escape() {
        ++at_;
        if (at_ >= text_.size()) return false;
        char kind = text_[at_++];
        if (std::string_view("\"\\/bfnrt").find(kind) != std::string_view::npos) return true;
        if (kind != 'u' || at_ + 4 > text_.size()) return false;
        for (int i = 0; i < 4; ++i) {
            if (!is_hex(text_[at_++])) return false;
        }
        return true;
    }

    // Length of the well-formed UTF-8 sequence at `at`, or 0 (overlongs and surrogates refused).
    size_t utf8_sequence_len(size_t at) const {
        // Past the end, byte() yields 0, which no continuation range contains, so a sequence cut
        // off by the end of the text gives 0.
        auto byte = [&](size_t i) { return at + i < text_.size() ? static_cast<unsigned char>(text_[at + i]) : 0u; };
        auto continuation = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
            return byte(i) >= low && byte(i) <= high;
        };
        unsigned lead = byte(0);
        // Stray continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 to FF all reach
        // the final return 0.
        if (lead < 0x80) return 1;
        if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
        // The narrowed second-byte ranges refuse overlong forms after E0 and F0, surrogates after
        // ED (ED A0 80 gives 0), and code points above U+10FFFF after F4.
        if (lead == 0xE0) return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
        if (lead == 0xED) return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
        if (lead >= 0xE1 && lead <= 0xEF) return continuation(1) && continuation(2) ? 3 : 0;
        if (lead == 0xF0) return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
        if (lead >= 0xF1 && lead <= 0xF3) return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
        if (lead == 0xF4) return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
        return 0;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        // For "01", take('0') succeeds and number() returns true with at_ on '1'. The caller then
        // meets an unexpected byte, so leading zeros fail.
        take('-');
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        // "1." fails here, while "1.5" passes.
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            // The exponent sign is optional and at most one sign is taken: "1e5", "1e+5" and
            // "1e-5" pass, and "1e" fails.
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    bool digits() {
        size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > start;
    }

    bool literal(std::string_view word) {
        // substr stops at the end of the text, so a truncated "tru" compares unequal instead of
        // reading past it.
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    static bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto message = zris::decode_insole_resp(std::span<const uint8_t>(data, size));
    // Only payloads that decode are rendered; every other input ends the run here.
    if (!message) return 0;
    zris::TextBuffer out;
    out.append("x");  // rendering appends, and a refusal leaves what was there
    auto text = zris::json::render_insole_resp_json(*message, out);
    if (!text) {
        require(out.view() == "x", "a refused rendering leaves the buffer as it was");
        require(text.error().message().starts_with("Invalid variant "), "a refusal names the enum number");
        return 0;
    }
    // With the one-byte prefix, a rendering of "{}" leaves "x{}" of size 3 in the buffer.
    require(out.size() == 1 + text->size() && out.view().substr(1) == *text, "the text is appended to the buffer");
    // Runs only on renderings that succeeded; a refusal has already returned above.
    require(StrictJson(*text).valid(), "every rendering is strict, compact JSON with ascending keys");
    return 0;
}
