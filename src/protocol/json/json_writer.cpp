#include "protocol/json/json_writer.h"

#include <cmath>

#include "protocol/json/json_number.h"

namespace zris::json {

namespace {

// The escape of each byte below 0x20 and of '"' and '\\' (at most six bytes), and its length;
// length 0 when the byte is copied as is.
struct EscapeTable {
    char text[256][8] = {};
    uint8_t len[256] = {};

    constexpr EscapeTable() {
        constexpr char HEX[] = "0123456789abcdef";
        for (int byte = 0; byte < 0x20; ++byte) {
            const char unicode[6] = {'\\', 'u', '0', '0', HEX[byte >> 4], HEX[byte & 0xF]};
            for (int i = 0; i < 6; ++i) text[byte][i] = unicode[i];
            len[byte] = 6;
        }
        set('\b', 'b'), set('\t', 't'), set('\n', 'n'), set('\f', 'f'), set('\r', 'r');
        set('"', '"'), set('\\', '\\');
    }
    constexpr void set(char byte, char letter) {
        auto index = static_cast<unsigned char>(byte);
        text[index][0] = '\\', text[index][1] = letter;
        len[index] = 2;
    }
};
constexpr EscapeTable ESCAPES;

}  // namespace

void JsonWriter::number(double value) {
    if (!std::isfinite(value)) {
        null();
        return;
    }
    char* at = value_room(MAX_NUMBER_LEN);
    end_at(write_number(at, value));
}

void JsonWriter::string(std::string_view text) {
    // Worst case every byte becomes a six-byte \u escape; the last escape is copied as eight.
    char* at = value_room(text.size() * 6 + 4);
    *at++ = '"';
    const char* from = text.data();
    const char* end = from + text.size();
    while (from != end) {
        // A run of bytes that need no escape is copied in one go.
        const char* run = from;
        while (run != end && ESCAPES.len[static_cast<unsigned char>(*run)] == 0) ++run;
        std::memcpy(at, from, static_cast<size_t>(run - from));
        at += run - from;
        if (run == end) break;
        auto byte = static_cast<unsigned char>(*run);
        std::memcpy(at, ESCAPES.text[byte], 8);  // fixed-size copy; only len bytes are kept
        at += ESCAPES.len[byte];
        from = run + 1;
    }
    *at++ = '"';
    end_at(at);
}

}  // namespace zris::json
