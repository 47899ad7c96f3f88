/*
 * Tallies insole traffic per connection from the parser's callbacks and renders the tallies as
 * text or as JSON. Every callback first looks its link up with `connection`; when that gives null
 * the event is dropped, except link problems, which then go to a session-wide count. Responses and
 * requests are counted by kind and teach the connection its side. Sensor samples feed sequence
 * tracking and a first/last clock used for the sample rate, and OTA commands and responses build a
 * list of firmware updates. `render` and `render_json` only read this state, so they can be called
 * at any point.
 */
#include "outputs/session_summary.h"

#include <cstdio>

#include "outputs/output_text.h"
#include "protocol/json/enum_names.h"
#include "protocol/parser/sequence_tracking.h"

namespace zris::capture {

namespace {

// Trims two characters from each end of the key's stored text to leave the bare kind name that the
// lookups and the text output compare and print.
constexpr std::string_view kind_name(const json::JsonKey& kind) { return {kind.text + 2, kind.size - 4}; }

// Runs at compile time only: a name missing from the table reaches the throw, which is not allowed
// in a constant evaluation, so a misspelt kind fails the build instead of counting into a wrong
// slot.
template <size_t N>
consteval size_t kind_index(const json::JsonKey (&kinds)[N], std::string_view name) {
    for (size_t i = 0; i < N; ++i) {
        if (kind_name(kinds[i]) == name) return i;
    }
    throw "not a kind of the table";
}

// Counts each kind a message carries, or "empty" when it carries none.
template <size_t N>
class KindCounter {
public:
    // Holds a reference to the caller's array, so the counter must not outlive it; `empty` is the
    // slot bumped when nothing was present.
    explicit KindCounter(std::array<uint64_t, N>& counts, size_t empty) : counts_(counts), empty_(empty) {}
    // The "empty" tally is decided only here, when the counter goes out of scope, so it has to see
    // every kind call first; the count functions below rely on this by ending their scope right
    // after the last call.
    ~KindCounter() {
        if (!any_) ++counts_[empty_];
    }
    // A message carrying several kinds adds one to each of them, so the kind counts can add up to
    // more than the number of messages.
    void operator()(bool present, size_t kind) {
        if (!present) return;
        ++counts_[kind];
        any_ = true;
    }

private:
    std::array<uint64_t, N>& counts_;
    size_t empty_;
    bool any_ = false;
};

// A response whose err_code is OK and whose optionals are all unset ends up in "empty"; one with
// only sensor_data set bumps sensorData alone. N must match the table's size, because counts_text
// and counts_json walk both together.
template <size_t N>
void count_response_kinds(std::array<uint64_t, N>& counts, const InsoleResp& message) {
    constexpr auto& K = RESPONSE_KINDS;
    KindCounter count(counts, kind_index(K, "empty"));
    count(message.err_code != ErrorCode::OK, kind_index(K, "errCode"));
    count(message.device_info.has_value(), kind_index(K, "deviceInfo"));
    count(message.runtime_info.has_value(), kind_index(K, "runtimeInfo"));
    count(message.battery_data.has_value(), kind_index(K, "batteryData"));
    count(message.sensor_config.has_value(), kind_index(K, "sensorConfig"));
    count(message.device_status.has_value(), kind_index(K, "deviceStatus"));
    count(message.factory_config.has_value(), kind_index(K, "factoryConfig"));
    count(message.sensor_data.has_value(), kind_index(K, "sensorData"));
    count(message.device_event.has_value(), kind_index(K, "deviceEvent"));
    count(message.ota_resp.has_value(), kind_index(K, "otaResp"));
}

// The get_* members are plain flags, while the others are optionals whose presence marks the kind.
template <size_t N>
void count_request_kinds(std::array<uint64_t, N>& counts, const InsoleReq& message) {
    constexpr auto& K = REQUEST_KINDS;
    KindCounter count(counts, kind_index(K, "empty"));
    count(message.get_device_info, kind_index(K, "getDeviceInfo"));
    count(message.get_runtime_info, kind_index(K, "getRuntimeInfo"));
    count(message.get_battery, kind_index(K, "getBattery"));
    count(message.get_sensor_config, kind_index(K, "getSensorConfig"));
    count(message.get_device_status, kind_index(K, "getDeviceStatus"));
    count(message.get_factory_config, kind_index(K, "getFactoryConfig"));
    count(message.set_sensor_config.has_value(), kind_index(K, "setSensorConfig"));
    count(message.stream_control.has_value(), kind_index(K, "streamControl"));
    count(message.set_factory_config.has_value(), kind_index(K, "setFactoryConfig"));
    count(message.ota_command.has_value(), kind_index(K, "otaCommand"));
    count(message.ota_data.has_value(), kind_index(K, "otaData"));
}

// Values outside left and right are shown by their number rather than hidden.
std::string side_name(std::optional<DeviceId> side) {
    if (!side) return "side not seen";
    switch (*side) {
        case DeviceId::DEVICE_LEFT: return "left insole";
        case DeviceId::DEVICE_RIGHT: return "right insole";
        default: return concat("device id ", static_cast<int32_t>(*side));
    }
}

// Kinds with a zero count are left out, and the rest keep the table's order: counts of 3 errCode
// and 1200 sensorData give "errCode 3, sensorData 1200", while an all-zero array gives "none".
template <size_t N>
std::string counts_text(const json::JsonKey (&kinds)[N], const std::array<uint64_t, N>& counts) {
    std::string out;
    for (size_t i = 0; i < N; ++i) {
        if (counts[i] > 0) out += concat(out.empty() ? "" : ", ", kind_name(kinds[i]), " ", counts[i]);
    }
    return out.empty() ? "none" : out;
}

// Unlike counts_text, every kind is written, zeros included, so the JSON always has the same set
// of keys.
template <size_t N>
void counts_json(json::JsonWriter& out, const json::JsonKey (&kinds)[N], const std::array<uint64_t, N>& counts) {
    out.begin_object();
    for (size_t i = 0; i < N; ++i) out.member(kinds[i], counts[i]);
    out.end_object();
}

// "session.pcapng: pcapng, 1200 records (3 without HCI packets, skipped)", and for captures
// sniffed over the air what the link layer left out and the connections set up.
std::string capture_text(const std::string& name, const CaptureOutcome& outcome) {
    // Without a format nothing is said about the capture, not even its name.
    if (!outcome.format) return "";
    std::string text = name + ": " + *outcome.format + ", " + std::to_string(outcome.records) + " records";
    if (outcome.records_without_hci > 0) {
        text += " (" + std::to_string(outcome.records_without_hci) + " without HCI packets, skipped)";
    }
    text += "\n";
    const LinkLayerCounts& air = outcome.link_layer;
    // The link-layer line and the connection list appear only for captures where the link layer
    // recorded something.
    if (air.any()) {
        text += concat("link layer: ", air.connections, " connections set up, ", air.data_packets, " data packets, ",
                       air.retransmissions, " retransmissions dropped, ", air.empty, " empty and ", air.control,
                       " control PDUs passed over, ", air.encrypted, " encrypted packets not decoded, ", air.bad_crc,
                       " packets with a bad CRC skipped, ", air.malformed, " malformed\n");
    }
    for (const LinkLayerConnection& link : outcome.link_layer_connections) {
        text += concat("  connection ", connection_name(link.controller, link.access_address), " set up: central ",
                       device_address_text(link.central), ", peripheral ", device_address_text(link.peripheral), "\n");
    }
    return text;
}

// Keys go in alphabetical order, as they do in the other JSON writers in this file.
void link_layer_json(json::JsonWriter& out, const LinkLayerCounts& air) {
    out.begin_object();
    out.member("badCrc", air.bad_crc);
    out.member("connections", air.connections);
    out.member("control", air.control);
    out.member("dataPackets", air.data_packets);
    out.member("empty", air.empty);
    out.member("encrypted", air.encrypted);
    out.member("malformed", air.malformed);
    out.member("retransmissions", air.retransmissions);
    out.end_object();
}

// The side's name as the decoded texts write it ("DEVICE_LEFT"), or its number when it has none.
void side_json(json::JsonWriter& out, std::optional<DeviceId> side) {
    // An unknown side becomes JSON null; a known number without a name is written as an integer.
    if (!side) return out.null();
    int32_t number = static_cast<int32_t>(*side);
    if (const char* name = json::enum_name(json::enum_names(*side), number)) return out.plain_string(name);
    out.integer(number);
}

}  // namespace

// Events on a link that `connection` does not resolve are not counted anywhere.
void SessionSummary::on_response(const MessagePlace& place, const InsoleResp& message, std::span<const uint8_t>) {
    Connection* link = connection(place.link);
    if (link == nullptr) return;
    count_response_kinds(link->from_insole, message);
    // The side is learned on every message, so the connection keeps the last side that was
    // actually reported.
    learn_side(*link, place);
    if (message.sensor_data) track_sample(*link, *message.sensor_data);
    if (message.ota_resp) track_update(*link, *message.ota_resp);
}

void SessionSummary::on_request(const MessagePlace& place, const InsoleReq& message, std::span<const uint8_t>) {
    Connection* link = connection(place.link);
    if (link == nullptr) return;
    count_request_kinds(link->to_insole, message);
    learn_side(*link, place);
    // Called for every request; track_update itself ignores requests that carry no OTA content.
    track_update(*link, message);
}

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

// A problem that no tabulated connection owns still shows up, in the session-wide count.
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

void SessionSummary::learn_side(Connection& link, const MessagePlace& place) {
    // DEVICE_NONE never overwrites a side already learned.
    if (place.side != DeviceId::DEVICE_NONE) link.side = place.side;
}

// Only the first and the latest sample are kept for the clock, so the rate is an average over the
// whole stream and does not dwell on gaps in between.
void SessionSummary::track_sample(Connection& link, const SensorData& sample) {
    ++link.samples;
    track_stream_sequence(link.sequence, sample.seq_num);
    // The first sample starts first and last at the same point; later samples move only last.
    if (!link.clock) link.clock = SampleClock{sample.seq_num, sample.seq_num, sample.timestamp_ms, sample.timestamp_ms};
    link.clock->last_seq = sample.seq_num;
    link.clock->last_ms = sample.timestamp_ms;
}

// Every OTA start counts, but once MAX_LISTED_UPDATES are listed further starts are counted
// without being listed.
void SessionSummary::track_update(Connection& link, const InsoleReq& request) {
    if (request.ota_command && request.ota_command->cmd == OtaCommandType::OTA_CMD_START) {
        ++link.update_count;
        if (link.updates.size() < MAX_LISTED_UPDATES) link.updates.push_back(FirmwareUpdate{request.ota_command->fw_size});
        return;
    }
    // When update_count exceeds the list's size, the newest update was not listed, so its chunks
    // and outcome must not be credited to the last listed one: with k listed and a (k+1)th start,
    // count k+1 > k and the request is skipped.
    if (link.updates.empty() || link.update_count > link.updates.size()) return;
    FirmwareUpdate& update = link.updates.back();
    if (request.ota_data) {
        ++update.chunks;
        update.chunk_bytes += request.ota_data->data.size();
    }
    // A reboot command sent by the host marks the update as completed.
    if (request.ota_command && request.ota_command->cmd == OtaCommandType::OTA_CMD_REBOOT) update.outcome = "completed";
}

// An error result wins over any state; an abort comes next; REBOOTING only upgrades an outcome
// that is still "unfinished", so it never overwrites a completion or a failure.
void SessionSummary::track_update(Connection& link, const OtaResp& response) {
    if (link.updates.empty() || link.update_count > link.updates.size()) return;
    FirmwareUpdate& update = link.updates.back();
    if (response.result != OtaResult::OTA_RESULT_OK) {
        int32_t result = static_cast<int32_t>(response.result);
        // A result with no name in the enum table is reported by its number instead.
        const char* name = json::enum_name(json::enum_names(response.result), result);
        update.outcome = name ? concat("failed with ", std::string_view(name)) : concat("failed with result ", result);
    } else if (response.state == OtaState::ABORT) {
        update.outcome = "aborted by the insole";
    } else if (response.state == OtaState::REBOOTING && update.outcome == "unfinished") {
        update.outcome = "verified, reboot not seen";
    }
}

// The capture line comes first, then one block per tabulated connection.
std::string SessionSummary::render(const std::string& name, const CaptureOutcome& outcome) const {
    std::string out = capture_text(name, outcome);
    for (const Connection& link : connections_.entries()) render_connection(out, link);
    if (connections_.entries().empty()) out += "no insole traffic found\n";
    // When the left-out connections were not all counted, the figure is a lower bound and gets "or
    // more".
    if (connections_.left_out() > 0) {
        out += concat("further connections, not tabulated: ", connections_.left_out(),
                      connections_.left_out_counted_in_full() ? "" : " or more", "\n");
    }
    if (unattributed_problems_ > 0) out += concat("link problems on further connections: ", unattributed_problems_, "\n");
    return out;
}

void SessionSummary::render_connection(std::string& out, const Connection& link) {
    out += concat("connection ", connection_name(link.controller, link.connection), ": ", side_name(link.side), "\n");
    out += concat("  from insole: ", counts_text(RESPONSE_KINDS, link.from_insole), "\n");
    out += concat("  to insole: ", counts_text(REQUEST_KINDS, link.to_insole), "\n");
    out += concat("  sensor samples: ", link.samples);
    // The rate is omitted whenever sample_rate_hz cannot derive one.
    if (auto rate = sample_rate_hz(link)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", *rate);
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
    // Only listed updates are printed, numbered from 1; the count above them can be larger.
    for (size_t i = 0; i < link.updates.size(); ++i) {
        const FirmwareUpdate& update = link.updates[i];
        out += concat("    update ", i + 1, ": image ", update.image_size, " bytes, ", update.chunks, " chunks (",
                      update.chunk_bytes, " bytes) sent, ", update.outcome, "\n");
    }
}

std::optional<double> SessionSummary::sample_rate_hz(const Connection& link) {
    if (!link.clock || link.clock->last_ms <= link.clock->first_ms || link.clock->last_seq == link.clock->first_seq) {
        return std::nullopt;
    }
    // From the insole's own clock: capture times bunch up as the radio batches notifications.
    return (link.clock->last_seq - link.clock->first_seq) * 1000.0 / (link.clock->last_ms - link.clock->first_ms);
}

// One object with its keys in alphabetical order; the capture's error becomes an object holding
// the message and offset, or null when there was none.
void SessionSummary::render_json(TextBuffer& buffer, const std::string& name, const CaptureOutcome& outcome) const {
    json::JsonWriter out(buffer);
    out.begin_object();
    out.key("capture");
    out.string(name);
    out.key("connections");
    out.begin_array();
    for (const Connection& link : connections_.entries()) render_connection_json(out, link);
    out.end_array();
    out.member("connectionsNotListed", connections_.left_out());
    out.key("error");
    if (outcome.error) {
        out.begin_object();
        out.key("message");
        out.string(outcome.error->message);
        out.member("offset", outcome.error->offset);
        out.end_object();
    } else {
        out.null();
    }
    out.key("format");
    // Format is null when none was recognised, matching capture_text, which then prints nothing.
    outcome.format ? out.string(*outcome.format) : out.null();
    out.key("linkLayer");
    link_layer_json(out, outcome.link_layer);
    out.member("linkProblemsElsewhere", unattributed_problems_);
    out.member("records", outcome.records);
    out.member("recordsWithoutHci", outcome.records_without_hci);
    out.end_object();
}

// The controller member is written only when the connection has one, so readers must treat it as
// optional.
void SessionSummary::render_connection_json(json::JsonWriter& out, const Connection& link) {
    out.begin_object();
    out.member("bufferOverflows", link.overflows);
    out.member("connection", link.connection);
    if (link.controller) out.member("controller", *link.controller);
    out.member("crcErrors", link.crc_errors);
    out.member("droppedBytes", link.dropped_bytes);
    out.member("firmwareUpdateCount", link.update_count);
    out.key("firmwareUpdates");
    out.begin_array();
    for (const FirmwareUpdate& update : link.updates) {
        out.begin_object();
        out.member("chunkBytes", update.chunk_bytes);
        out.member("chunks", update.chunks);
        out.member("imageSize", update.image_size);
        out.key("outcome");
        out.string(update.outcome);
        out.end_object();
    }
    out.end_array();
    out.key("fromInsole");
    counts_json(out, RESPONSE_KINDS, link.from_insole);
    out.member("linkProblems", link.link_problems);
    out.member("packetsLost", link.sequence.packets_lost);
    out.key("sampleRateHz");
    // Uses the same rule as the text output: no derivable rate gives null.
    if (auto rate = sample_rate_hz(link)) {
        out.number(*rate);
    } else {
        out.null();
    }
    out.member("samples", link.samples);
    out.member("sequenceGaps", link.sequence.sequence_discontinuities);
    out.key("side");
    side_json(out, link.side);
    out.member("subscriptions", link.subscriptions);
    out.key("toInsole");
    counts_json(out, REQUEST_KINDS, link.to_insole);
    out.member("undecodableFrames", link.undecodable);
    out.end_object();
}

}  // namespace zris::capture
