/*
 * Builds request envelopes for queries, stream control, sensor settings and factory settings, and
 * parses mode names. Every builder starts from stamped_request, so each envelope carries the
 * current wall-clock time and the caller's msg_id, and the builders only fill their own fields.
 * They return the envelope without encoding it. encode_request_frame is the separate step that
 * encodes an envelope and frames it for a destination. parse_mode turns a mode name into the
 * numbers that is_valid_mode accepts, and its error message shows the caller's text inside escaped
 * quotes.
 */
#include "protocol/request_builders.h"

#include <chrono>

#include "common/text.h"

namespace zris {

// A negative count means the clock is set before the epoch. It is clamped to 0 so that the
// conversion to unsigned cannot wrap around to a huge timestamp.
uint64_t unix_time_ms() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return millis > 0 ? static_cast<uint64_t>(millis) : 0;
}

// The envelope is encoded into a fresh payload vector, and that vector is framed with the sender
// header for dest_id. Any FrameError therefore comes from encode_frame.
Expected<std::vector<uint8_t>, FrameError> encode_request_frame(const InsoleReq& request, uint8_t dest_id) {
    std::vector<uint8_t> payload;
    encode_insole_req(request, payload);
    return encode_frame(payload, sender_header(dest_id));
}

namespace {

// Only the timestamp and msg_id are set here; every other field keeps its default, so each builder
// starts from an envelope that asks for nothing.
InsoleReq stamped_request(uint32_t msg_id) {
    InsoleReq request;
    request.timestamp_ms = unix_time_ms();
    request.msg_id = msg_id;
    return request;
}

}  // namespace

InsoleReq query_request(uint32_t msg_id, Query query) {
    InsoleReq request = stamped_request(msg_id);
    // Each case sets exactly one get_* flag. There is no default, so a value outside the listed
    // enumerators yields an envelope carrying only the timestamp and id.
    switch (query) {
        case Query::DeviceInfo: request.get_device_info = true; break;
        case Query::RuntimeInfo: request.get_runtime_info = true; break;
        case Query::Battery: request.get_battery = true; break;
        case Query::SensorConfig: request.get_sensor_config = true; break;
        case Query::DeviceStatus: request.get_device_status = true; break;
        case Query::FactoryConfig: request.get_factory_config = true; break;
    }
    return request;
}

InsoleReq stream_control_request(uint32_t msg_id, StreamCommand command) {
    InsoleReq request = stamped_request(msg_id);
    request.stream_control = StreamControl{command};
    return request;
}

InsoleReq custom_config_request(uint32_t msg_id, const StreamSettings& settings) {
    InsoleReq request = stamped_request(msg_id);
    // One rate is shared by the IMU, pressure and shear settings. Both offsets are left empty, so
    // the request sets no offsets.
    uint32_t rate = settings.sample_rate_hz;
    request.set_sensor_config = SensorConfig{
        .imu_config = ImuConfig{.acc_subscription = settings.acc_enabled,
                                .gyro_subscription = settings.gyro_enabled,
                                .sample_rate_hz = rate,
                                .mode = settings.imu_mode,
                                .imu_offset = std::nullopt},
        .pressure_config = PressureConfig{.subscription = settings.pressure_enabled,
                                          .sample_rate_hz = rate,
                                          .mode = settings.pressure_mode},
        .shear_config = ShearConfig{.subscription = settings.shear_enabled,
                                    .sample_rate_hz = rate,
                                    .mode = settings.shear_mode,
                                    .shear_offset = std::nullopt},
    };
    // The START command is added only when start_stream is set. Otherwise stream_control keeps its
    // default, and the request changes the settings without touching the stream.
    if (settings.start_stream) request.stream_control = StreamControl{StreamCommand::STREAM_COMMAND_START};
    return request;
}

InsoleReq standard_config_request(uint32_t msg_id, uint32_t sample_rate_hz, bool control_stream) {
    // A rate of 0 turns off pressure, acceleration and gyroscope, and shear is always off. For
    // example, rate 100 enables all three; with control_stream the request also carries START,
    // while rate 0 with control_stream carries STOP.
    bool streaming = sample_rate_hz != 0;
    InsoleReq request = custom_config_request(msg_id, StreamSettings{
        .sample_rate_hz = sample_rate_hz,
        .pressure_mode = PressureMode::PRESSURE_MODE_RAW,
        .shear_mode = ShearMode::SHEAR_MODE_CALIBRATED,
        .imu_mode = ImuMode::IMU_MODE_CALIBRATED,
        .pressure_enabled = streaming,
        .shear_enabled = false,
        .acc_enabled = streaming,
        .gyro_enabled = streaming,
        .start_stream = false,
    });
    // start_stream is false above, so the stream command is decided only here, and only when
    // control_stream asks for one.
    if (control_stream) {
        request.stream_control =
            StreamControl{streaming ? StreamCommand::STREAM_COMMAND_START : StreamCommand::STREAM_COMMAND_STOP};
    }
    return request;
}

InsoleReq set_factory_config_request(uint32_t msg_id, FactoryConfig config) {
    InsoleReq request = stamped_request(msg_id);
    request.set_factory_config = std::move(config);
    return request;
}

// The valid modes are 0, 1 and 2, matching the index order of MODE_NAMES in parse_mode.
bool is_valid_mode(uint8_t mode) { return mode <= 2; }

namespace {

void append_escaped_control(std::string& out, unsigned code) {
    constexpr char HEX[] = "0123456789abcdef";
    out += concat("\\u{", HEX[code >> 4], HEX[code & 0xF], "}");
}

// The caller's text between double quotes, with quotes, backslashes and control characters (C0,
// DEL and the C1 block U+0080..U+009F) escaped. The text is valid UTF-8, so a C1 character is
// always the two bytes C2 80..C2 9F.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    append_escaped_control(out, byte);
                } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                    append_escaped_control(out, static_cast<unsigned char>(text[++i]));
                } else {
                    out.push_back(c);
                }
        }
    }
    return out + "\"";
}

// `lower` must already be lowercase. Only ASCII A–Z in `text` is folded, so non-ASCII bytes must
// match exactly.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

// The returned number is the name's index, for example "RAW" gives 1. An empty or unknown text
// falls through to the error, which quotes the text with escapes.
Expected<int32_t, std::string> parse_mode(std::string_view kind, std::string_view text) {
    constexpr std::string_view MODE_NAMES[] = {"calibrated", "raw", "both"};
    for (int32_t mode = 0; mode < 3; ++mode) {
        if (equals_ignoring_ascii_case(text, MODE_NAMES[mode])) return mode;
    }
    return unexpected(concat("invalid ", kind, " mode ", quoted(text), "; expected 'calibrated', 'raw', or 'both'"));
}

}  // namespace zris
