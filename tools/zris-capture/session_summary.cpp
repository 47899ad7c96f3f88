/*
 * Tallies, per connection, what the decoded insole traffic shows, and renders it as a text report.
 * Each sink callback looks up the connection's record through `connections_`; when the table
 * returns null the event is ignored, except link problems, which go to `unattributed_problems_`.
 * Responses feed the kind counts, the side, the sample clock and the outcome of the latest
 * firmware update; requests feed the kind counts and the update tracking. A start command opens a
 * new update record, and later chunks, reboot commands and OTA responses change only the newest
 * one, so update tracking depends on messages arriving in capture order.
 */
#include "session_summary.h"

#include <cstdio>

#include "output_text.h"
#include "protocol/json/enum_names.h"
#include "protocol/parser/sequence_tracking.h"

namespace zris::capture {

namespace {

// Counts each kind a message carries, or "empty" when it carries none.
class KindCounter {
public:
    // Holds a reference to the caller's map, so the map must outlive the counter. One counter
    // serves exactly one message, because the destructor records "empty" when no call found a kind
    // present.
    explicit KindCounter(std::map<std::string, uint64_t>& counts) : counts_(counts) {}
    ~KindCounter() {
        if (!any_) ++counts_["empty"];
    }
    // A message carrying two kinds is counted once under each, so the kind counts can sum to more
    // than the number of messages.
    void operator()(bool present, const char* kind) {
        if (!present) return;
        ++counts_[kind];
        any_ = true;
    }

private:
    std::map<std::string, uint64_t>& counts_;
    bool any_ = false;
};

// An error code is counted only when it is not OK, so an OK response with no payload counts as
// "empty". For example, an OK response with sensor data adds 1 to "sensorData" and nothing else.
void count_response_kinds(std::map<std::string, uint64_t>& counts, const InsoleResp& message) {
    KindCounter count(counts);
    count(message.err_code != ErrorCode::OK, "errCode");
    count(message.device_info.has_value(), "deviceInfo");
    count(message.runtime_info.has_value(), "runtimeInfo");
    count(message.battery_data.has_value(), "batteryData");
    count(message.sensor_config.has_value(), "sensorConfig");
    count(message.device_status.has_value(), "deviceStatus");
    count(message.factory_config.has_value(), "factoryConfig");
    count(message.sensor_data.has_value(), "sensorData");
    count(message.device_event.has_value(), "deviceEvent");
    count(message.ota_resp.has_value(), "otaResp");
}

// The get flags are plain booleans and count when true; the other kinds count when their optional
// payload is present.
void count_request_kinds(std::map<std::string, uint64_t>& counts, const InsoleReq& message) {
    KindCounter count(counts);
    count(message.get_device_info, "getDeviceInfo");
    count(message.get_runtime_info, "getRuntimeInfo");
    count(message.get_battery, "getBattery");
    count(message.get_sensor_config, "getSensorConfig");
    count(message.get_device_status, "getDeviceStatus");
    count(message.get_factory_config, "getFactoryConfig");
    count(message.set_sensor_config.has_value(), "setSensorConfig");
    count(message.stream_control.has_value(), "streamControl");
    count(message.set_factory_config.has_value(), "setFactoryConfig");
    count(message.ota_command.has_value(), "otaCommand");
    count(message.ota_data.has_value(), "otaData");
}

// Only the two named sides get words; any other value is printed as its number.
std::string side_name(std::optional<DeviceId> side) {
    if (!side) return "side not seen";
    switch (*side) {
        case DeviceId::DEVICE_LEFT: return "left insole";
        case DeviceId::DEVICE_RIGHT: return "right insole";
        default: return concat("device id ", static_cast<int32_t>(*side));
    }
}

// Map iteration yields the kinds in bytewise order, and every entry after the first is preceded by
// ", ". For example, {"empty": 2, "sensorData": 40} gives "empty 2, sensorData 40".
std::string counts_text(const std::map<std::string, uint64_t>& counts) {
    if (counts.empty()) return "none";
    std::string out;
    for (const auto& [kind, count] : counts) out += concat(out.empty() ? "" : ", ", kind, " ", count);
    return out;
}

}  // namespace

// A null record means the table took no new connection, and the message is dropped from the
// summary. A device id of DEVICE_NONE is skipped, so it never erases a side already learned.
void SessionSummary::on_response(const MessagePlace& place, const InsoleResp& message, std::span<const uint8_t>) {
    Connection* link = connection(place.link);
    if (link == nullptr) return;
    count_response_kinds(link->from_insole, message);
    if (message.device_info && message.device_info->device_id != DeviceId::DEVICE_NONE) {
        link->side = message.device_info->device_id;
    }
    if (message.sensor_data) track_sample(*link, *message.sensor_data);
    if (message.ota_resp) track_update(*link, *message.ota_resp);
}

// Every request goes to `track_update`, which itself ignores requests that are neither OTA
// commands nor OTA data.
void SessionSummary::on_request(const MessagePlace& place, const InsoleReq& message, std::span<const uint8_t>) {
    Connection* link = connection(place.link);
    if (link == nullptr) return;
    count_request_kinds(link->to_insole, message);
    track_update(*link, message);
}

// Each problem counter grows only for a connection the table holds; unlike link problems, these
// events are not counted anywhere else.
void SessionSummary::on_crc_mismatch(const MessagePlace& place, const ParserEvent::CrcMismatch&) {
    if (Connection* link = connection(place.link)) ++link->crc_errors;
}

void SessionSummary::on_undecodable(const MessagePlace& place, std::span<const uint8_t>, const DecodeError&) {
    if (Connection* link = connection(place.link)) ++link->undecodable;
}

void SessionSummary::on_dropped(const MessagePlace& place, std::span<const uint8_t> bytes) {
    if (Connection* link = connection(place.link)) link->dropped_bytes += bytes.size();
}

void SessionSummary::on_overflow(const MessagePlace& place, const ParserEvent::BufferOverflow&) {
    if (Connection* link = connection(place.link)) ++link->overflows;
}

// Problems on connections the table refused are still reported, as one total in the rendered text.
void SessionSummary::on_link_problem(const LinkPlace& place, std::string_view) {
    if (Connection* link = connection(place)) {
        ++link->link_problems;
    } else {
        ++unattributed_problems_;
    }
}

void SessionSummary::on_subscription(const MessagePlace& place) {
    if (Connection* link = connection(place.link)) ++link->subscriptions;
}

// The sample's own device id overrides any side learned earlier. The first sample seeds both ends
// of the clock, and each later one moves only the last end, so the clock spans the first and the
// latest sample in arrival order.
void SessionSummary::track_sample(Connection& link, const SensorData& sample) {
    ++link.samples;
    if (sample.device_id != DeviceId::DEVICE_NONE) link.side = sample.device_id;
    track_stream_sequence(link.sequence, sample.seq_num);
    if (!link.clock) link.clock = SampleClock{sample.seq_num, sample.seq_num, sample.timestamp_ms, sample.timestamp_ms};
    link.clock->last_seq = sample.seq_num;
    link.clock->last_ms = sample.timestamp_ms;
}

// Every start is counted, but only the first MAX_LISTED_UPDATES get a record. The early return
// keeps a start command from also being treated as a chunk or a reboot.
void SessionSummary::track_update(Connection& link, const InsoleReq& request) {
    if (request.ota_command && request.ota_command->cmd == OtaCommandType::OTA_CMD_START) {
        ++link.update_count;
        if (link.updates.size() < MAX_LISTED_UPDATES) link.updates.push_back(FirmwareUpdate{request.ota_command->fw_size});
        return;
    }
    // Skips when no update has started, or when the newest start was not listed, so chunks of an
    // unlisted update are not credited to the last listed one. For example, after 65 starts
    // `update_count` is 65 while the list holds 64, so later chunks are ignored.
    if (link.updates.empty() || link.update_count > link.updates.size()) return;
    FirmwareUpdate& update = link.updates.back();
    if (request.ota_data) {
        ++update.chunks;
        update.chunk_bytes += request.ota_data->data.size();
    }
    // A reboot command marks the update completed even if no verifying response was seen.
    if (request.ota_command && request.ota_command->cmd == OtaCommandType::OTA_CMD_REBOOT) update.outcome = "completed";
}

// A non-OK result overrides any earlier outcome, named by its enum name when known and by its
// number otherwise. REBOOTING sets its outcome only while the update is still "unfinished", so it
// never replaces a failure or a completion.
void SessionSummary::track_update(Connection& link, const OtaResp& response) {
    if (link.updates.empty() || link.update_count > link.updates.size()) return;
    FirmwareUpdate& update = link.updates.back();
    if (response.result != OtaResult::OTA_RESULT_OK) {
        int32_t result = static_cast<int32_t>(response.result);
        const char* name = json::enum_name(json::enum_names(response.result), result);
        update.outcome = name ? concat("failed with ", std::string_view(name)) : concat("failed with result ", result);
    } else if (response.state == OtaState::ABORT) {
        update.outcome = "aborted by the insole";
    } else if (response.state == OtaState::REBOOTING && update.outcome == "unfinished") {
        update.outcome = "verified, reboot not seen";
    }
}

// Connections are written in the order `connections_.entries()` yields them. The " or more" suffix
// is added when the table reports that its count of left-out connections is not complete.
std::string SessionSummary::render() const {
    std::string out;
    for (const Connection& link : connections_.entries()) render_connection(out, link);
    if (connections_.entries().empty()) out += "no insole traffic found\n";
    if (connections_.left_out() > 0) {
        out += concat("further connections, not tabulated: ", connections_.left_out(),
                      connections_.left_out_counted_in_full() ? "" : " or more", "\n");
    }
    if (unattributed_problems_ > 0) out += concat("link problems on further connections: ", unattributed_problems_, "\n");
    return out;
}

void SessionSummary::render_connection(std::string& out, const Connection& link) {
    out += concat("connection ", connection_name(link.controller, link.connection), ": ", side_name(link.side), "\n");
    out += concat("  from insole: ", counts_text(link.from_insole), "\n");
    out += concat("  to insole: ", counts_text(link.to_insole), "\n");
    out += concat("  sensor samples: ", link.samples);
    // The rate needs the device clock to have moved forward and the sequence number to have
    // changed, which also keeps the division from being by zero. For example, seq 100 to 1100 over
    // 0 to 10000 ms gives 1000 × 1000 / 10000 = 100.0 Hz.
    if (link.clock && link.clock->last_ms > link.clock->first_ms && link.clock->last_seq != link.clock->first_seq) {
        // From the insole's own clock: capture times bunch up as the radio batches notifications.
        double rate = (link.clock->last_seq - link.clock->first_seq) * 1000.0 / (link.clock->last_ms - link.clock->first_ms);
        // `snprintf` truncates to the buffer and always terminates it, so the text is bounded even
        // for an extreme rate.
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", rate);
        out += concat(", sample rate ", std::string_view(text), " Hz");
    }
    out += "\n";
    out += concat("  sequence gaps: ", link.sequence.sequence_discontinuities, ", packets lost: ",
                  link.sequence.packets_lost, "\n");
    out += concat("  crc errors: ", link.crc_errors, ", undecodable frames: ", link.undecodable,
                  ", dropped bytes: ", link.dropped_bytes, ", buffer overflows: ", link.overflows,
                  ", link problems: ", link.link_problems, "\n");
    out += concat("  subscriptions: ", link.subscriptions, "\n");
    out += concat("  firmware updates: ", link.update_count, "\n");
    // Listed updates are numbered from 1, and only they are printed, while the line above gives
    // the count of all starts.
    for (size_t i = 0; i < link.updates.size(); ++i) {
        const FirmwareUpdate& update = link.updates[i];
        out += concat("    update ", i + 1, ": image ", update.image_size, " bytes, ", update.chunks, " chunks (",
                      update.chunk_bytes, " bytes) sent, ", update.outcome, "\n");
    }
}

}  // namespace zris::capture
