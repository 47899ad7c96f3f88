/*
 * Turns every event on the link into one JSON line in a TextBuffer, which goes to the file once it
 * holds FLUSH_AT bytes or on flush. Keys stay in bytewise order without sorting: the place's own
 * keys have a fixed order, and LineKind works out at compile time how many of them come before the
 * line's kind key. begin writes those keys and the kind key, the caller writes the kind's value,
 * and end writes the rest. place_, att_handle_ and next_fixed_ carry the line between them, so
 * each begin needs its end before the next line starts.
 */
#include "outputs/json_lines.h"

#include <cstring>

#include "common/text.h"
#include "outputs/output_text.h"
#include "protocol/json/insole_req_json.h"
#include "protocol/json/insole_resp_json.h"
#include "protocol/json/json_writer.h"

namespace zris::capture {

namespace {

// Checked only when a line ends, so the file receives whole lines and the buffer may pass this
// size by one line.
constexpr size_t FLUSH_AT = 1 << 20;

// The place's keys in bytewise order; a line's kind key goes in among them where it sorts.
enum FixedKey : size_t { ATT_HANDLE, CAPTURE, CONNECTION, CONTROLLER, DIRECTION, TIME, FIXED_KEYS };
// Must stay sorted bytewise and in the order of FixedKey, whose values index it.
constexpr std::string_view FIXED_NAMES[] = {"attHandle", "capture", "connection", "controller", "direction", "time"};

void append_hex(TextBuffer& out, std::span<const uint8_t> bytes) {
    out.push_back('"');
    detail::append(out, HexBytes{bytes});
    out.push_back('"');
}

}  // namespace

// A line's kind and, found at compile time, how many of the place's keys sort before it.
struct LineKind {
    // Counts the names that sort before the kind: "bufferOverflow" gets 1 (after attHandle),
    // "crcMismatch" gets 4 (before direction), and "insoleResp" gets 5 (before time).
    consteval LineKind(const char* kind) : name(kind) {  // NOLINT: built from a literal on purpose
        while (fixed_keys_before < FIXED_KEYS && FIXED_NAMES[fixed_keys_before] < name) ++fixed_keys_before;
    }
    std::string_view name;
    size_t fixed_keys_before = 0;
};

void JsonLines::next_key(std::string_view key) {
    // A last byte of '{' means no key has been written to this object yet, so no comma goes first.
    bool first = buffer_.back() == '{';
    // Room for the key plus a comma, two quotes and a colon. The comma is always stored, and for a
    // first key the opening quote overwrites it.
    char* at = buffer_.room(key.size() + 4);
    *at = ',';
    at += !first;
    *at++ = '"';
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    *at++ = '"';
    *at++ = ':';
    buffer_.end_at(at);
}

// Starts from next_fixed_, so the calls from begin and end together write each key once.
// attHandle, capture and controller are left out when the line has none.
void JsonLines::write_fixed_keys(size_t up_to) {
    const LinkPlace& place = *place_;
    for (; next_fixed_ < up_to; ++next_fixed_) {
        switch (next_fixed_) {
            case ATT_HANDLE:
                if (att_handle_ != nullptr) next_key("attHandle"), detail::append(buffer_, *att_handle_);
                break;
            case CAPTURE:
                if (capture_) next_key("capture"), json::JsonWriter(buffer_).string(*capture_);
                break;
            case CONNECTION: next_key("connection"), detail::append(buffer_, place.connection); break;
            case CONTROLLER:
                if (place.controller) next_key("controller"), detail::append(buffer_, *place.controller);
                break;
            case DIRECTION:
                next_key("direction");
                buffer_.append(place.direction == Direction::InsoleToHost ? "\"insoleToHost\"" : "\"hostToInsole\"");
                break;
            case TIME: next_key("time"), append_capture_time(buffer_, place.time_us); break;
        }
    }
}

void JsonLines::begin(const LinkPlace& place, const uint16_t* att_handle, LineKind kind) {
    place_ = &place;
    att_handle_ = att_handle;
    next_fixed_ = 0;
    buffer_.push_back('{');
    write_fixed_keys(kind.fixed_keys_before);
    next_key(kind.name);
}

void JsonLines::end() {
    write_fixed_keys(FIXED_KEYS);
    buffer_.append("}\n");
    if (buffer_.size() >= FLUSH_AT) flush();
}

template <class Message, class Render>
void JsonLines::message_line(const MessagePlace& place, LineKind kind, const Message& message,
                             std::span<const uint8_t> payload, Render render) {
    // Where this line starts, so a failed render can remove everything it wrote.
    size_t line_start = buffer_.size();
    begin(place.link, &place.att_handle, kind);
    auto text = render(message, buffer_);
    if (text) {
        end();
        return;
    }
    // An enum number without a name: the message has no JSON text, so the line says why.
    buffer_.truncate(line_start);
    undecodable_line(place, payload, text.error().message());
}

void JsonLines::on_response(const MessagePlace& place, const InsoleResp& message, std::span<const uint8_t> payload) {
    message_line(place, "insoleResp", message, payload, json::render_insole_resp_json);
}

void JsonLines::on_request(const MessagePlace& place, const InsoleReq& message, std::span<const uint8_t> payload) {
    message_line(place, "insoleReq", message, payload, json::render_insole_req_json);
}

void JsonLines::on_crc_mismatch(const MessagePlace& place, const ParserEvent::CrcMismatch& mismatch) {
    begin(place.link, &place.att_handle, "crcMismatch");
    buffer_.append(concat("{\"calculated\":\"", hex(mismatch.calculated, 4), "\",\"expected\":\"", hex(mismatch.expected, 4),
                      "\",\"rawFrame\":"));
    append_hex(buffer_, mismatch.raw_frame);
    buffer_.push_back('}');
    end();
}

void JsonLines::undecodable_line(const MessagePlace& place, std::span<const uint8_t> payload, std::string_view error) {
    begin(place.link, &place.att_handle, "undecodable");
    buffer_.append("{\"error\":");
    json::JsonWriter(buffer_).string(error);
    buffer_.append(",\"payload\":");
    append_hex(buffer_, payload);
    buffer_.push_back('}');
    end();
}

void JsonLines::on_undecodable(const MessagePlace& place, std::span<const uint8_t> payload, const DecodeError& error) {
    undecodable_line(place, payload, error.message());
}

void JsonLines::on_dropped(const MessagePlace& place, std::span<const uint8_t> bytes) {
    begin(place.link, &place.att_handle, "droppedBytes");
    buffer_.append("{\"bytes\":");
    append_hex(buffer_, bytes);
    buffer_.append(concat(",\"count\":", bytes.size(), "}"));
    end();
}

void JsonLines::on_overflow(const MessagePlace& place, const ParserEvent::BufferOverflow& overflow) {
    begin(place.link, &place.att_handle, "bufferOverflow");
    buffer_.append(concat("{\"bufferLen\":", overflow.buffer_len, ",\"incomingLen\":", overflow.incoming_len,
                      ",\"maxLen\":", overflow.max_len, "}"));
    end();
}

void JsonLines::on_link_problem(const LinkPlace& place, std::string_view problem) {
    // A link problem has no ATT handle, so its line has no attHandle key, and its value is a
    // string rather than an object.
    begin(place, nullptr, "linkProblem");
    json::JsonWriter(buffer_).string(problem);
    end();
}

// Checks the stream's error indicator as well as fflush, so a write that failed during an earlier
// flush also gives false.
bool JsonLines::flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
    return std::fflush(out_) == 0 && std::ferror(out_) == 0;
}

}  // namespace zris::capture
