#pragma once
// What `--from`, `--to` and `--connection` keep of a capture: a window of capture time and one
// connection. A filter between the decoder and an output hands on only what falls inside.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "streams/message_sink.h"

namespace zris::capture {

// A connection as the tool names it: "0x0040" or "64", optionally after a controller ("hci1:0x0040"
// or "hci1 0x0040"). Without a controller it matches that connection on every controller.
struct ConnectionChoice {
    std::optional<uint16_t> controller;
    uint32_t connection = 0;
};

struct MessageSelection {
    std::optional<int64_t> from_us;  // kept from this capture time on
    std::optional<int64_t> to_us;    // up to, not including, this one
    std::optional<ConnectionChoice> connection;

    bool keeps(const LinkPlace& place) const;
    bool keeps_everything() const { return !from_us && !to_us && !connection; }
};

// Seconds since the Unix epoch, as the outputs write capture times: "1765560000.25" or
// "1765560000.000250"; at most six decimals. Nothing for any other text.
std::optional<int64_t> parse_capture_time(std::string_view text);

// Nothing for a text that names no connection. A decimal number with a leading zero is refused,
// since "0040" could mean the hexadecimal of the table names.
std::optional<ConnectionChoice> parse_connection_choice(std::string_view text);

// Hands on to `out` what the selection keeps.
class SelectedMessages final : public MessageSink {
public:
    SelectedMessages(const MessageSelection& selection, MessageSink& out) : selection_(selection), out_(out) {}

    void on_response(const MessagePlace& place, const InsoleResp& message, std::span<const uint8_t> payload) override {
        if (selection_.keeps(place.link)) out_.on_response(place, message, payload);
    }
    void on_request(const MessagePlace& place, const InsoleReq& message, std::span<const uint8_t> payload) override {
        if (selection_.keeps(place.link)) out_.on_request(place, message, payload);
    }
    void on_crc_mismatch(const MessagePlace& place, const ParserEvent::CrcMismatch& mismatch) override {
        if (selection_.keeps(place.link)) out_.on_crc_mismatch(place, mismatch);
    }
    void on_undecodable(const MessagePlace& place, std::span<const uint8_t> payload, const DecodeError& error) override {
        if (selection_.keeps(place.link)) out_.on_undecodable(place, payload, error);
    }
    void on_dropped(const MessagePlace& place, std::span<const uint8_t> bytes) override {
        if (selection_.keeps(place.link)) out_.on_dropped(place, bytes);
    }
    void on_overflow(const MessagePlace& place, const ParserEvent::BufferOverflow& overflow) override {
        if (selection_.keeps(place.link)) out_.on_overflow(place, overflow);
    }
    void on_link_problem(const LinkPlace& place, std::string_view problem) override {
        if (selection_.keeps(place)) out_.on_link_problem(place, problem);
    }

private:
    const MessageSelection& selection_;
    MessageSink& out_;
};

}  // namespace zris::capture
