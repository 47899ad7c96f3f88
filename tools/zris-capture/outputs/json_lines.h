#pragma once
// `decode`: one JSON object per line for everything on the link, keys in bytewise order:
//   {"attHandle":14,"connection":64,"direction":"insoleToHost","insoleResp":{...},"time":1765560000.000250}
// with "insoleReq" for requests, and "crcMismatch", "undecodable", "droppedBytes", "bufferOverflow"
// or "linkProblem" in place of the message where there is none. "controller" appears on every
// line of the formats that can hold several controllers (pcapng, and Linux monitor captures), and
// "capture" on every line once the lines of several captures go to one output.

#include <cstdio>
#include <optional>
#include <string>

#include "common/text_buffer.h"
#include "streams/message_sink.h"

namespace zris::capture {

struct LineKind;

class JsonLines final : public MessageSink {
public:
    explicit JsonLines(std::FILE* out) : out_(out) {}
    ~JsonLines() override { flush(); }

    void on_response(const MessagePlace& place, const InsoleResp& message, std::span<const uint8_t> payload) override;
    void on_request(const MessagePlace& place, const InsoleReq& message, std::span<const uint8_t> payload) override;
    void on_crc_mismatch(const MessagePlace& place, const ParserEvent::CrcMismatch& mismatch) override;
    void on_undecodable(const MessagePlace& place, std::span<const uint8_t> payload, const DecodeError& error) override;
    void on_dropped(const MessagePlace& place, std::span<const uint8_t> bytes) override;
    void on_overflow(const MessagePlace& place, const ParserEvent::BufferOverflow& overflow) override;
    void on_link_problem(const LinkPlace& place, std::string_view problem) override;

    // Every line from now on names the capture it comes from.
    void name_capture(std::string name) { capture_ = std::move(name); }

    // Writes out what is buffered; false if the output failed.
    bool flush();

private:
    // Starts a line with every key of `place` that sorts before `kind`, and the key `kind` itself.
    void begin(const LinkPlace& place, const uint16_t* att_handle, LineKind kind);
    // Ends it with the keys that sort after `kind`.
    void end();
    template <class Message, class Render>
    void message_line(const MessagePlace& place, LineKind kind, const Message& message,
                      std::span<const uint8_t> payload, Render render);
    void undecodable_line(const MessagePlace& place, std::span<const uint8_t> payload, std::string_view error);
    void next_key(std::string_view key);
    // The place's keys not yet written, up to the first `up_to` of them in key order.
    void write_fixed_keys(size_t up_to);

    std::FILE* out_;
    TextBuffer buffer_;
    // The line being written: the place's keys still to come after the kind's.
    const LinkPlace* place_ = nullptr;
    const uint16_t* att_handle_ = nullptr;
    size_t next_fixed_ = 0;
    std::optional<std::string> capture_;
};

}  // namespace zris::capture
