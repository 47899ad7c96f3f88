/*
 * Tests the C builders that make request frames. open() copies and frees each ZrisBytes result,
 * then decodes the frame header and the InsoleReq envelope, so the tests can compare fields and
 * exact bytes. Because the builders stamp the current time, comparisons either blank the timestamp
 * through without_timestamp or copy it from the decoded request. Other tests cover sensor
 * configuration, rejection of invalid modes, the error texts of mode parsing, and the payload size
 * limit.
 */
#include <gtest/gtest.h>

#include <functional>

#include "bytes_util.h"
#include "protocol/frame.h"
#include "protocol/request_builders.h"
#include "ro_zirazi_dor.h"

namespace zris {
namespace {

using testing::hex_bytes;
using testing::hex_string;

struct Built {
    FrameHeader header;
    std::vector<uint8_t> envelope;
    InsoleReq request;
};

// Takes ownership of a C builder's result and opens it up: frame, then envelope.
Built open(ZrisBytes bytes) {
    // The bytes are copied before zris_free_bytes, since they cannot be read after being freed.
    std::vector<uint8_t> frame(bytes.data, bytes.data + bytes.len);
    zris_free_bytes(bytes);
    auto decoded = decode_frame(frame);
    EXPECT_TRUE(decoded) << "not a frame: " << hex_string(frame);
    // On a failed decode, an empty Built is returned. The test records the failure and carries on.
    if (!decoded) return {};
    auto request = decode_insole_req(decoded->payload);
    EXPECT_TRUE(request) << request.error().message();
    return {decoded->header, decoded->payload, request ? *request : InsoleReq{}};
}

// The envelope with its timestamp taken out, so it can be compared byte for byte.
std::string without_timestamp(InsoleReq request) {
    // A zero timestamp is not written, like msg_id 0, so its tag and varint vanish and the bytes
    // stay the same from run to run.
    request.timestamp_ms = 0;
    std::vector<uint8_t> bytes;
    encode_insole_req(request, bytes);
    return hex_string(bytes);
}

TEST(RequestBuilders, EnvelopesCarryIdTimestampAndQuery) {
    // The clock is read before and after the build to bound the timestamp the builder stamps.
    uint64_t before = unix_time_ms();
    Built info = open(zris_build_device_info_request(1));
    uint64_t after = unix_time_ms();
    // 08 01, then 10 and the timestamp varint, then 50 01.
    ASSERT_GE(info.envelope.size(), 7u);
    EXPECT_EQ(hex_string({info.envelope.begin(), info.envelope.begin() + 3}), "08 01 10");
    EXPECT_EQ(hex_string({info.envelope.end() - 2, info.envelope.end()}), "50 01");
    EXPECT_GE(info.request.timestamp_ms, before);
    EXPECT_LE(info.request.timestamp_ms, after);

    EXPECT_EQ(without_timestamp(open(zris_build_battery_request(1)).request), "08 01 60 01");
    EXPECT_EQ(without_timestamp(query_request(1, Query::FactoryConfig)), "08 01 78 01");
    // With msg_id 0 the 08 01 pair is missing, leaving only the query bytes.
    EXPECT_EQ(without_timestamp(open(zris_build_battery_request(0)).request), "60 01") << "msg_id 0 is not written";

    // Without the clock, the battery request is exactly this 17-byte frame.
    InsoleReq battery;
    battery.msg_id = 1;
    battery.get_battery = true;
    // No clock is involved: the request is built by hand with no timestamp, so the whole frame,
    // CRC included, can be compared exactly.
    auto frame = encode_request_frame(battery, DEVICE_LEFT);
    ASSERT_TRUE(frame);
    EXPECT_EQ(hex_string(*frame), "56 4C 4D 52 02 21 04 00 01 02 00 08 01 60 01 CD 12");
}

TEST(RequestBuilders, EachExportFillsItsCommandAndDestination) {
    struct Case {
        const char* name;
        std::function<ZrisBytes()> build;
        uint8_t dest;
        std::function<void(InsoleReq&)> expect;
    };
    // Returns a setter for an expected stream_control with the given command, so one helper serves
    // start and stop.
    auto stream = [](StreamCommand command) { return [command](InsoleReq& r) { r.stream_control = StreamControl{command}; }; };
    const Case cases[] = {
        {"device info", [] { return zris_build_device_info_request(9); }, 2, [](InsoleReq& r) { r.get_device_info = true; }},
        {"device info to right", [] { return zris_build_device_info_request_with_dest(9, 3); }, 3,
         [](InsoleReq& r) { r.get_device_info = true; }},
        {"runtime info", [] { return zris_build_runtime_info_request(9); }, 2, [](InsoleReq& r) { r.get_runtime_info = true; }},
        {"runtime info to 7", [] { return zris_build_runtime_info_request_with_dest(9, 7); }, 7,
         [](InsoleReq& r) { r.get_runtime_info = true; }},
        {"battery to right", [] { return zris_build_battery_request_with_dest(9, 3); }, 3, [](InsoleReq& r) { r.get_battery = true; }},
        {"sensor config", [] { return zris_build_sensor_config_request(9); }, 2, [](InsoleReq& r) { r.get_sensor_config = true; }},
        {"sensor config to right", [] { return zris_build_sensor_config_request_with_dest(9, 3); }, 3,
         [](InsoleReq& r) { r.get_sensor_config = true; }},
        {"device status", [] { return zris_build_device_status_request(9); }, 2, [](InsoleReq& r) { r.get_device_status = true; }},
        {"device status to right", [] { return zris_build_device_status_request_with_dest(9, 3); }, 3,
         [](InsoleReq& r) { r.get_device_status = true; }},
        {"start stream", [] { return zris_build_start_sensor_stream_request(9); }, 2, stream(StreamCommand::STREAM_COMMAND_START)},
        {"start stream to right", [] { return zris_build_start_sensor_stream_request_with_dest(9, 3); }, 3,
         stream(StreamCommand::STREAM_COMMAND_START)},
        {"stop stream", [] { return zris_build_stop_sensor_stream_request(9); }, 2, stream(StreamCommand::STREAM_COMMAND_STOP)},
        {"stop stream to right", [] { return zris_build_stop_sensor_stream_request_with_dest(9, 3); }, 3,
         stream(StreamCommand::STREAM_COMMAND_STOP)},
    };
    // Each case gets msg_id 9. The timestamp is copied from the decoded request so the whole
    // InsoleReq can be compared at once.
    for (const Case& c : cases) {
        Built built = open(c.build());
        InsoleReq expected;
        expected.msg_id = 9;
        expected.timestamp_ms = built.request.timestamp_ms;
        c.expect(expected);
        EXPECT_EQ(built.request, expected) << c.name;
        // Builders without _with_dest put 2 in the header's destination. The _with_dest ones pass
        // their argument through, 7 included.
        EXPECT_EQ(built.header, (FrameHeader{1, c.dest, 0, 2, 0x21})) << c.name;
    }
}

// The one rate goes into all three sub-configs, and the fields passed as nullopt stay unset.
SensorConfig config(bool acc, bool gyro, uint32_t rate, ImuMode imu, bool pressure_on, PressureMode pressure,
                    bool shear_on, ShearMode shear) {
    return SensorConfig{ImuConfig{acc, gyro, rate, imu, std::nullopt}, PressureConfig{pressure_on, rate, pressure},
                        ShearConfig{shear_on, rate, shear, std::nullopt}};
}

TEST(RequestBuilders, SensorConfigurations) {
    const SensorConfig standard_50 = config(true, true, 50, ImuMode::IMU_MODE_CALIBRATED, true,
                                            PressureMode::PRESSURE_MODE_RAW, false, ShearMode::SHEAR_MODE_CALIBRATED);
    Built set = open(zris_build_set_sensor_config_request(4, 50));
    EXPECT_EQ(set.request.set_sensor_config, standard_50);
    // Setting the configuration alone sends no stream command.
    EXPECT_FALSE(set.request.stream_control);

    Built enable = open(zris_build_enable_sensor_stream_request_with_dest(4, 50, 3));
    EXPECT_EQ(enable.request.set_sensor_config, standard_50);
    EXPECT_EQ(enable.request.stream_control, StreamControl{StreamCommand::STREAM_COMMAND_START});
    EXPECT_EQ(enable.header.dest_id, 3);

    // Rate 0: empty IMU and shear sub-messages, pressure carrying only its mode, and a stop.
    Built disable = open(zris_build_enable_sensor_stream_request(7, 0));
    // Rate 0 gives a stop instead of a start. The exact envelope bytes are checked, since empty
    // sub-messages are hard to tell apart from absent ones once decoded.
    EXPECT_EQ(without_timestamp(disable.request), "08 07 F2 01 08 0A 00 12 02 18 01 1A 00 FA 01 02 08 02");

    // The expectation pairs mode 2 with pressure BOTH, 1 with shear RAW and 0 with IMU calibrated,
    // the same codes parse_mode gives.
    Built custom = open(zris_build_sensor_stream_config_request(5, 3, 100, 2, 1, 0, false, true, true, false, true));
    EXPECT_EQ(custom.request.set_sensor_config,
              config(true, false, 100, ImuMode::IMU_MODE_CALIBRATED, false, PressureMode::PRESSURE_MODE_BOTH, true,
                     ShearMode::SHEAR_MODE_RAW));
    EXPECT_EQ(custom.request.stream_control, StreamControl{StreamCommand::STREAM_COMMAND_START});
    EXPECT_EQ(custom.header.dest_id, 3);

    Built no_start = open(zris_build_sensor_stream_config_request(5, 2, 50, 1, 0, 0, true, false, true, true, false));
    // With the final flag false, no stream_control is written: neither a start nor a stop.
    EXPECT_FALSE(no_start.request.stream_control) << "no stop command either";
}

TEST(RequestBuilders, InvalidModeBuildsNothing) {
    // Each pass sets one of the three modes to 3 and leaves the others valid.
    for (int which = 0; which < 3; ++which) {
        uint8_t modes[3] = {0, 0, 0};
        modes[which] = 3;
        ZrisBytes bytes = zris_build_sensor_stream_config_request(1, 2, 50, modes[0], modes[1], modes[2], true, true,
                                                                  true, true, true);
        // An invalid mode gives a null pointer and a zero length, not a partial frame.
        EXPECT_EQ(bytes.data, nullptr);
        EXPECT_EQ(bytes.len, 0u);
        zris_free_bytes(bytes);  // the empty result is ignored
    }
}

TEST(RequestBuilders, ModeTextsParseInAnyCase) {
    struct Case {
        const char* text;
        int32_t mode;  // -1: rejected
        const char* error;
    };
    const Case cases[] = {
        {"calibrated", 0, ""},
        {"Raw", 1, ""},
        {"bOtH", 2, ""},
        {"fast", -1, "invalid imu mode \"fast\"; expected 'calibrated', 'raw', or 'both'"},
        {" raw", -1, "invalid imu mode \" raw\"; expected 'calibrated', 'raw', or 'both'"},
        {"a\"b\\\n", -1, "invalid imu mode \"a\\\"b\\\\\\n\"; expected 'calibrated', 'raw', or 'both'"},
        // Control characters: C0, DEL and C1 (U+0085, U+009F), but not U+00A0 or U+00C2.
        {"\x01\x7f\u0085\u009f\u00a0\u00c2", -1,
         "invalid imu mode \"\\u{01}\\u{7f}\\u{85}\\u{9f}\u00a0\u00c2\"; expected 'calibrated', 'raw', or 'both'"},
    };
    for (const Case& c : cases) {
        // The "imu" argument only names the mode in the error text.
        auto parsed = parse_mode("imu", c.text);
        if (c.mode >= 0) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(*parsed, c.mode) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error(), c.error);
        }
    }
}

TEST(RequestBuilders, FactoryConfigIsCopiedUnchanged) {
    // Setting DeviceId 9 and an empty field checks that values are passed through without a range
    // check or a default.
    auto request = set_factory_config_request(3, FactoryConfig{"SN", DeviceId{9}, "", "AA:BB", "k"});
    auto frame = encode_request_frame(request, 2);
    ASSERT_TRUE(frame);
    auto decoded = decode_insole_req(decode_frame(*frame)->payload);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->set_factory_config, (FactoryConfig{"SN", DeviceId{9}, "", "AA:BB", "k"}));

    FactoryConfig huge;
    // A 20000-byte key makes the payload too large for a frame. Encoding fails with
    // PayloadTooLarge and returns no truncated frame.
    huge.factory_key.assign(20000, 'k');
    auto too_large = encode_request_frame(set_factory_config_request(3, huge), 2);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().kind(), FrameError::Kind::PayloadTooLarge);
}

}  // namespace
}  // namespace zris
