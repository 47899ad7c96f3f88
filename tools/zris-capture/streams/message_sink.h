#pragma once
// What a capture holds once decoded, delivered in capture order to whichever output is wanted.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "link/att_extractor.h"
#include "protocol/decode_error.h"
#include "protocol/insole_req.h"
#include "protocol/insole_resp.h"
#include "protocol/parser/parser_event.h"

namespace zris::capture {

// The place of a message: its link place and the ATT handle of the stream it came in on.
struct MessagePlace {
    LinkPlace link;
    uint16_t att_handle = 0;
    // The connection's side as far as the capture has told it so far: the insole's own word in its
    // stream, else its advertising. The decoded message itself is left as it travelled.
    DeviceId side = DeviceId::DEVICE_NONE;
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // `payload` is the frame payload the message was decoded from.
    virtual void on_response(const MessagePlace& place, const InsoleResp& message, std::span<const uint8_t> payload) = 0;
    virtual void on_request(const MessagePlace& place, const InsoleReq& message, std::span<const uint8_t> payload) = 0;
    // A well-formed frame whose CRC is wrong; its contents are not trusted, so not decoded.
    virtual void on_crc_mismatch(const MessagePlace& place, const ParserEvent::CrcMismatch& mismatch) = 0;
    // A frame whose payload is not a message of the direction it travelled in.
    virtual void on_undecodable(const MessagePlace& place, std::span<const uint8_t> payload, const DecodeError& error) = 0;
    // Bytes between frames (one run per ATT value).
    virtual void on_dropped(const MessagePlace& place, std::span<const uint8_t> bytes) = 0;
    virtual void on_overflow(const MessagePlace& place, const ParserEvent::BufferOverflow& overflow) = 0;
    virtual void on_link_problem(const LinkPlace& place, std::string_view problem) = 0;
    // A write to a CCCD: the host subscribing to (or unsubscribing from) notifications or indications.
    virtual void on_subscription(const MessagePlace&) {}
};

}  // namespace zris::capture
