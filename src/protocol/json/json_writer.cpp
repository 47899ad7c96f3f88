#include "protocol/json/json_writer.h"

#include <cmath>

#include "protocol/json/json_number.h"

namespace zris::json {

namespace {

// The escape of each byte below 0x20 and of '"' and '\\'; null when the byte is copied as is.
struct EscapeTable {
    char text[128][7] = {};

    constexpr EscapeTable() {
        constexpr char HEX[] = "0123456789abcdef";
        for (int byte = 0; byte < 0x20; ++byte) {
            const char unicode[7] = {'\\', 'u', '0', '0', HEX[byte >> 4], HEX[byte & 0xF], '\0'};
            for (int i = 0; i < 7; ++i) text[byte][i] = unicode[i];
        }
        set('\b', 'b'), set('\t', 't'), set('\n', 'n'), set('\f', 'f'), set('\r', 'r');
        set('"', '"'), set('\\', '\\');
    }
    constexpr void set(char byte, char letter) {
        char* slot = text[static_cast<unsigned char>(byte)];
        slot[0] = '\\', slot[1] = letter, slot[2] = '\0';
    }
};
constexpr EscapeTable ESCAPES;

bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

}  // namespace

void JsonWriter::number(double value) {
    if (!std::isfinite(value)) {
        null();
        return;
    }
    char* at = separate(room(MAX_NUMBER_LEN + 1));
    end_at(write_number(at, value));
}

void JsonWriter::string(std::string_view text) {
    // Worst case every byte becomes a six-byte \u escape.
    char* at = separate(room(text.size() * 6 + 3));
    *at++ = '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (!needs_escape(byte)) {
            *at++ = c;
            continue;
        }
        const char* escape = ESCAPES.text[byte];
        size_t len = std::strlen(escape);
        std::memcpy(at, escape, len);
        at += len;
    }
    *at++ = '"';
    end_at(at);
}

}  // namespace zris::json
