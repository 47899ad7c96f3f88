#pragma once
// `summary`: per connection, the foot side if seen, message counts by kind, sample rate,
// sequence gaps and packets lost, CRC errors and the firmware-update exchanges.

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "capture_decoder.h"
#include "common/text_buffer.h"
#include "outputs/connection_table.h"
#include "streams/message_sink.h"
#include "protocol/json/json_writer.h"
#include "protocol/parser/parser_stats.h"

namespace zris::capture {

// The kinds of message a summary counts, each named as in the decoded JSON texts ("empty" for a
// message that carries none), in bytewise order of their names.
inline constexpr json::JsonKey RESPONSE_KINDS[] = {"batteryData", "deviceEvent",   "deviceInfo", "deviceStatus",
                                                   "empty",       "errCode",       "factoryConfig", "otaResp",
                                                   "runtimeInfo", "sensorConfig",  "sensorData"};
inline constexpr json::JsonKey REQUEST_KINDS[] = {"empty",           "getBattery",      "getDeviceInfo",
                                                  "getDeviceStatus", "getFactoryConfig", "getRuntimeInfo",
                                                  "getSensorConfig", "otaCommand",      "otaData",
                                                  "setFactoryConfig", "setSensorConfig", "streamControl"};

class SessionSummary final : public MessageSink {
public:
    void on_response(const MessagePlace& place, const InsoleResp& message, std::span<const uint8_t>) override;
    void on_request(const MessagePlace& place, const InsoleReq& message, std::span<const uint8_t>) override;
    void on_crc_mismatch(const MessagePlace& place, const ParserEvent::CrcMismatch&) override;
    void on_undecodable(const MessagePlace& place, std::span<const uint8_t>, const DecodeError&) override;
    void on_dropped(const MessagePlace& place, std::span<const uint8_t> bytes) override;
    void on_overflow(const MessagePlace& place, const ParserEvent::BufferOverflow&) override;
    void on_link_problem(const LinkPlace& place, std::string_view problem) override;
    void on_subscription(const MessagePlace& place) override;

    // The report on the capture `name`: its format and records, then one block per connection in
    // order of first appearance.
    std::string render(const std::string& name, const CaptureOutcome& outcome) const;
    // The same as one JSON object with camelCase keys in bytewise order, appended to `out`.
    void render_json(TextBuffer& out, const std::string& name, const CaptureOutcome& outcome) const;

private:
    struct FirmwareUpdate {
        uint32_t image_size = 0;
        uint64_t chunks = 0;
        uint64_t chunk_bytes = 0;
        std::string outcome = "unfinished";
    };
    struct SampleClock {  // first and last (seq_num, device timestamp) seen
        uint32_t first_seq = 0, last_seq = 0;
        uint32_t first_ms = 0, last_ms = 0;
    };
    struct Connection {
        ControllerIndex controller;
        uint32_t connection = 0;
        std::optional<DeviceId> side;
        std::array<uint64_t, std::size(RESPONSE_KINDS)> from_insole{};
        std::array<uint64_t, std::size(REQUEST_KINDS)> to_insole{};
        uint64_t samples = 0;
        std::optional<SampleClock> clock;
        ParserStats sequence;
        uint64_t crc_errors = 0, undecodable = 0, dropped_bytes = 0, overflows = 0, link_problems = 0;
        uint64_t subscriptions = 0;
        std::vector<FirmwareUpdate> updates;  // the first MAX_LISTED_UPDATES
        uint64_t update_count = 0;
    };

    // Bounds against hostile captures; real sessions have a handful of each.
    static constexpr size_t MAX_CONNECTIONS = 1024;
    static constexpr size_t MAX_LISTED_UPDATES = 64;

    Connection* connection(const LinkPlace& place) { return connections_.find_or_add(place); }
    // The connection's side as the decoder knows it: the insole's own word, else its advertising.
    void learn_side(Connection& connection, const MessagePlace& place);
    void track_sample(Connection& connection, const SensorData& sample);
    void track_update(Connection& connection, const InsoleReq& request);
    void track_update(Connection& connection, const OtaResp& response);
    static void render_connection(std::string& out, const Connection& connection);
    static void render_connection_json(json::JsonWriter& out, const Connection& connection);
    static std::optional<double> sample_rate_hz(const Connection& connection);

    ConnectionTable<Connection> connections_{MAX_CONNECTIONS};
    uint64_t unattributed_problems_ = 0;  // seen once the connection table was full
};

}  // namespace zris::capture
