/*
 * Renders a host request as compact JSON with keys in bytewise order, reusing the shared
 * configuration writers for setSensorConfig and setFactoryConfig. Stream and OTA commands have
 * file-local overloads, and the bytes fields of OTA messages go through a local base64 encoder.
 * render_insole_req_json writes the top-level members inline between begin_object and end_object,
 * then takes its result from finish().
 */
#include "protocol/json/insole_req_json.h"

#include "protocol/json/config_json.h"
#include "protocol/json/proto_json_writer.h"

namespace zris::json {

namespace {

// Standard alphabet with padding, as the proto3 JSON mapping writes bytes.
std::string base64(std::span<const uint8_t> bytes) {
    // Each full group of three bytes becomes four characters, six bits at a time from the top. A
    // tail of one or two bytes is padded out to four characters: a single byte 0xFF gives group
    // 0xFF0000, indices 63 and 48, and so "/w==".
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The reservation rounds up to whole four-character groups: 4 bytes reserve (4 + 2) / 3 * 4 =
    // 8, exactly the size of the output.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(ALPHABET[(group >> shift) & 63]);
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing low byte counts as zero. With rest == 1, the second byte is also absent, so
        // the third character becomes padding as well.
        uint32_t group = uint32_t{bytes[i]} << 16 | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
        out.push_back(ALPHABET[(group >> 18) & 63]);
        out.push_back(ALPHABET[(group >> 12) & 63]);
        out.push_back(rest == 2 ? ALPHABET[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

template <JsonKey KEY>
void bytes_field(ProtoJsonWriter& w, std::span<const uint8_t> value) {
    // An empty bytes value adds no key at all, which matches how the proto3 mapping leaves out
    // default values.
    if (value.empty()) return;
    w.json().key(KEY);
    w.json().string(base64(value));
}

}  // namespace

// Fields go in bytewise order of their JSON keys, which is not their field-number order.

static void write_fields(ProtoJsonWriter& w, const StreamControl& m) { w.enum_field<"command">(m.command); }

static void write_fields(ProtoJsonWriter& w, const OtaCommand& m) {
    w.enum_field<"cmd">(m.cmd);
    // fwCrc32 sorts before fwSize because 'C' precedes 'S' bytewise, even though fw_size is
    // declared first.
    w.uint32_field<"fwCrc32">(m.fw_crc32);
    w.uint32_field<"fwSize">(m.fw_size);
    w.uint32_field<"reserved5">(m.reserved_5);
    w.uint32_field<"reserved6">(m.reserved_6);
    bytes_field<"reservedBytes">(w, m.reserved_bytes);
}

static void write_fields(ProtoJsonWriter& w, const OtaData& m) {
    w.uint32_field<"crc32">(m.crc32);
    bytes_field<"data">(w, m.data);
    w.bool_field<"isLast">(m.is_last);
    w.uint32_field<"offset">(m.offset);
    w.uint32_field<"packetIndex">(m.packet_index);
}

// No field call's result is checked here, so an unnamed enum number in any nested message reaches
// the caller only through finish().
Expected<std::string_view, InvalidVariant> render_insole_req_json(const InsoleReq& m, TextBuffer& out) {
    ProtoJsonWriter w(out);
    w.json().begin_object();
    w.bool_field<"getBattery">(m.get_battery);
    w.bool_field<"getDeviceInfo">(m.get_device_info);
    w.bool_field<"getDeviceStatus">(m.get_device_status);
    w.bool_field<"getFactoryConfig">(m.get_factory_config);
    w.bool_field<"getRuntimeInfo">(m.get_runtime_info);
    w.bool_field<"getSensorConfig">(m.get_sensor_config);
    w.uint32_field<"msgId">(m.msg_id);
    w.message_field<"otaCommand">(m.ota_command);
    w.message_field<"otaData">(m.ota_data);
    w.message_field<"setFactoryConfig">(m.set_factory_config);
    w.message_field<"setSensorConfig">(m.set_sensor_config);
    w.message_field<"streamControl">(m.stream_control);
    w.uint64_field<"timestampMs">(m.timestamp_ms);
    w.json().end_object();
    return w.finish();
}

}  // namespace zris::json
