/*
 * Checks the InsoleResp and InsoleReq protobuf codec in four ways. Messages with every field set
 * to a non-default value must decode back to an equal message. Hand-written wire bytes must decode
 * by the protobuf rules for unknown fields, repeats and merges. Default values must be left out
 * when encoding. Malformed input must fail with a fixed prefix and then the path of the failing
 * field, and nesting deeper than one hundred levels is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bytes_util.h"
#include "protocol/insole_req.h"
#include "protocol/insole_resp.h"

namespace zris {
namespace {

using testing::hex_bytes;
using testing::hex_string;

// Starts from an empty vector, so the bytes compared are only this message's encoding.
std::vector<uint8_t> encode(const InsoleResp& message) {
    std::vector<uint8_t> out;
    encode_insole_resp(message, out);
    return out;
}

// Fills each field with a value other than its default, because defaults are not written and would
// pass a round trip untested. Several values sit at the edges of their types.
InsoleResp every_field_set() {
    InsoleResp m;
    // Above INT32_MAX, so an unsigned field that was read back as signed would not compare equal.
    m.msg_id = 4000000000u;
    m.err_code = ErrorCode::HARDWARE_ERROR;
    m.device_info = DeviceInfo{DeviceId::DEVICE_RIGHT, "SN-0042", 77, "Insole Pro", "1.2.3", "rev-B",
                               "a1b2c3d", "C0:FF:EE:00:11:22"};
    // The largest uint64, which needs the longest varint.
    m.runtime_info = RuntimeInfo{1'700'000'000'000ull, 18'446'744'073'709'551'615ull};
    m.battery_data = BatteryData{87, 3950, BatteryStatus::BATTERY_STATUS_FULL};
    // The offsets include INT32_MAX and INT32_MIN; the minimum is written as -2147483647 - 1
    // because 2147483648 alone is not an int literal.
    m.sensor_config = SensorConfig{
        ImuConfig{true, true, 100, ImuMode::IMU_MODE_BOTH, ImuOffset{-1, 2, -3, 4, -5, 2147483647}},
        PressureConfig{true, 50, PressureMode::PRESSURE_MODE_RAW},
        ShearConfig{true, 25, ShearMode::SHEAR_MODE_BOTH, ShearOffset{-2147483647 - 1, 9}},
    };
    // A value with its top bit set, again catching any signed read of an unsigned field.
    m.device_status = DeviceStatus{true, true, false, true, 0x80000001u};
    // Non-ASCII text must pass the decoder's UTF-8 check and come back unchanged.
    m.factory_config = FactoryConfig{"SN-9", DeviceId::DEVICE_LEFT, "Model Ω", "AA:BB", "key-✓"};
    SensorData sensor;
    sensor.device_id = DeviceId::DEVICE_LEFT;
    sensor.timestamp_ms = 123456;
    sensor.seq_num = 4294967295u;
    // Both scales are exact binary fractions (125/256 and 125/2048), so float equality after the
    // round trip is exact.
    sensor.imu_data = ImuData{100, -200, 16384, 1, -2, 3, 7, -8, 9, -10, 11, -12, 0.48828125f, 0.06103515625f};
    PressureData pressure;
    // Uses 48 channels. The raw values fall to -47000, and as negative int32 values each takes ten
    // bytes.
    for (int i = 0; i < 48; ++i) {
        pressure.pressure.push_back(500 + i);
        pressure.raw_pressure.push_back(-i * 1000);
    }
    sensor.pressure_data = pressure;
    ShearData shear;
    shear.shear_force_x = {1, -2, 3};
    shear.shear_force_y = {4, 5, -6};
    // 70000 is above 16383, so it needs a three-byte varint.
    shear.raw_shear_x = {70000, 0, -1};
    shear.raw_shear_y = {8, 9, 10};
    sensor.shear_data = shear;
    sensor.battery_data = BatteryData{95, 4100, BatteryStatus::BATTERY_STATUS_CHARGING};
    m.sensor_data = sensor;
    m.device_event = DeviceEvent{999, DeviceEventType::EVENT_WEAR_OFF};
    m.ota_resp = OtaResp{OtaState::DOWNLOADING, 10240, OtaResult::OTA_RESULT_ERR_BUSY};
    return m;
}

// operator== compares every field, so any lost or altered field fails here.
TEST(MessageCodec, EveryResponseFieldSurvivesARoundTrip) {
    InsoleResp original = every_field_set();
    auto decoded = decode_insole_resp(encode(original));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, original);
}

// Reuses the response's sensor and factory configs, so the request side also carries deeply nested
// messages.
TEST(MessageCodec, EveryRequestFieldSurvivesARoundTrip) {
    InsoleReq original;
    original.msg_id = 7;
    original.timestamp_ms = 1'765'000'000'123ull;
    original.get_device_info = original.get_runtime_info = original.get_battery = true;
    original.get_sensor_config = original.get_device_status = original.get_factory_config = true;
    original.set_sensor_config = every_field_set().sensor_config;
    original.stream_control = StreamControl{StreamCommand::STREAM_COMMAND_STOP};
    original.set_factory_config = every_field_set().factory_config;
    original.ota_command = OtaCommand{OtaCommandType::OTA_CMD_START, 1000, 0x060B1780, {1, 2}, 5, 6};
    original.ota_data = OtaData{512, {0xDE, 0xAD, 0x00}, true, 2, 0xCAFEBABE};
    std::vector<uint8_t> bytes;
    encode_insole_req(original, bytes);
    auto decoded = decode_insole_req(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, original);
}

TEST(MessageCodec, DecodesTheWireAsWritten) {
    auto busy = decode_insole_resp(hex_bytes("08 05 10 04"));
    ASSERT_TRUE(busy);
    InsoleResp expected;
    expected.msg_id = 5;
    expected.err_code = ErrorCode::BUSY;
    EXPECT_EQ(*busy, expected);

    // Empty input is a valid message with every field at its default.
    auto empty = decode_insole_resp({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, InsoleResp{});

    // Unnamed enum values keep their number; unknown fields of every wire type are skipped.
    auto unnamed = decode_insole_resp(hex_bytes("10 2A FA 01 02 10 2A"));
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(static_cast<int32_t>(unnamed->err_code), 42);
    EXPECT_EQ(static_cast<int32_t>(unnamed->device_event->type), 42);
    auto skipped = decode_insole_resp(hex_bytes(
        "98 06 01"           // field 99 varint
        "9A 06 03 01 02 03"  // field 99 length-delimited
        "99 06 00 00 00 00 00 00 00 00"  // field 99 64-bit
        "9D 06 00 00 00 00"  // field 99 32-bit
        "9B 06 08 01 A3 06 A4 06 9C 06"  // field 99 group holding a varint and an empty group 100
        "08 09"));
    ASSERT_TRUE(skipped) << skipped.error().message();
    // Only the trailing field is left after field 99 is skipped in each form, so msg_id 9 shows
    // that each skip consumed exactly its own bytes.
    EXPECT_EQ(skipped->msg_id, 9u);

    // Repeated scalars keep the last value; sub-messages merge; repeated fields append,
    // packed or not.
    auto merged = decode_insole_resp(hex_bytes("08 01 08 02 62 02 08 05 62 02 10 06 F2 01 04 5A 02 08 07 F2 01 05 5A 03 0A 01 08"));
    ASSERT_TRUE(merged) << merged.error().message();
    EXPECT_EQ(merged->msg_id, 2u);
    EXPECT_EQ(merged->battery_data, (BatteryData{5, 6, {}}));
    EXPECT_EQ(merged->sensor_data->pressure_data->pressure, (PressureValues{7, 8}));
}

TEST(MessageCodec, ArraysOfAnyLengthDecodeUnchanged) {
    // Counts just around 48, plus 0 and 300, so the packed decoder can assume no fixed length.
    for (int count : {0, 1, 4, 47, 49, 300}) {
        InsoleResp message;
        message.sensor_data.emplace().pressure_data.emplace();
        // Mostly two-byte values, broken up by one-, three- and ten-byte ones.
        for (int i = 0; i < count; ++i) {
            // The conditions are tried in order, so i = 5 gives -5, i = 7 gives 7 and i = 3 gives
            // 16387. The last case stays within 128..16127.
            int32_t value = i % 11 == 5 ? -i : i % 13 == 7 ? i : i % 17 == 3 ? 16384 + i : 128 + (i * 37) % 16000;
            message.sensor_data->pressure_data->pressure.push_back(value);
        }
        auto decoded = decode_insole_resp(encode(message));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, message) << count << " entries";
    }
}

// In proto3 a field holding its default is omitted, while a sub-message that is present is written
// even when empty.
TEST(MessageCodec, EncodesProto3Defaults) {
    struct Case {
        const char* what;
        InsoleResp message;
        const char* bytes;
    };
    auto with_imu = [](ImuData imu) {
        InsoleResp m;
        m.sensor_data.emplace().imu_data = imu;
        return m;
    };
    ImuData scale;
    scale.acc_scale = 0.48828125f;
    ImuData negative_zero;
    negative_zero.gyro_scale = -0.0f;
    ImuData negative;
    negative.acc_x = -1;
    InsoleResp empty_sub;
    empty_sub.ota_resp = OtaResp{};
    const Case cases[] = {
        {"nothing set", InsoleResp{}, ""},
        {"a present but empty sub-message", empty_sub, "92 03 00"},
        {"a float", with_imu(scale), "F2 01 07 52 05 6D 00 00 FA 3E"},
        {"negative zero is a default", with_imu(negative_zero), "F2 01 02 52 00"},
        {"a negative int32 takes ten bytes", with_imu(negative), "F2 01 0D 52 0B 08 FF FF FF FF FF FF FF FF FF 01"},
    };
    // An empty expected string means no bytes at all.
    for (const Case& c : cases) EXPECT_EQ(hex_string(encode(c.message)), c.bytes) << c.what;

    // NaN does not equal the zero default, so it is written. Because NaN never compares equal, it
    // is checked with isnan rather than ==.
    ImuData nan;
    nan.acc_scale = std::numeric_limits<float>::quiet_NaN();
    auto decoded = decode_insole_resp(encode(with_imu(nan)));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(std::isnan(decoded->sensor_data->imu_data->acc_scale)) << "a NaN is written";
}

// Each error names the failing field, then every enclosing field outward, each followed by ": ",
// and then the reason, all after the fixed prefix.
TEST(MessageCodec, RejectsMalformedInputWithItsText) {
    struct Case {
        const char* bytes;
        const char* message;
    };
    const std::string prefix = "failed to decode Protobuf message: ";
    const Case cases[] = {
        {"F2 01 02 18 FF", "SensorData.seq_num: InsoleResp.sensor_data: invalid varint"},
        {"08", "InsoleResp.msg_id: invalid varint"},
        {"08 FF FF FF FF FF FF FF FF FF 02", "InsoleResp.msg_id: invalid varint"},
        {"08 FF FF FF FF FF FF FF FF FF FF 01", "InsoleResp.msg_id: invalid varint"},
        {"80 80 80 80 10", "invalid key value: 4294967296"},
        {"0F", "invalid wire type value: 7"},
        {"00", "invalid tag value: 0"},
        {"0D 00 00 00 00", "InsoleResp.msg_id: invalid wire type: ThirtyTwoBit (expected Varint)"},
        {"0C", "InsoleResp.msg_id: invalid wire type: EndGroup (expected Varint)"},
        {"62 01 1D", "BatteryData.status: InsoleResp.battery_data: invalid wire type: ThirtyTwoBit (expected Varint)"},
        {"F2 01 03 5A 01 0D", "PressureData.pressure: SensorData.pressure_data: InsoleResp.sensor_data: "
                              "invalid wire type: ThirtyTwoBit (expected Varint)"},
        {"52 03 42 01 FF", "DeviceInfo.mac: InsoleResp.device_info: invalid string value: data is not UTF-8 encoded"},
        {"52 04 42 02 ED A0", "DeviceInfo.mac: InsoleResp.device_info: invalid string value: data is not UTF-8 encoded"},
        {"62 03 08 50", "InsoleResp.battery_data: buffer underflow"},
        {"F2 01 05 52 03 6D 00 00", "ImuData.acc_scale: SensorData.imu_data: InsoleResp.sensor_data: buffer underflow"},
        {"9A 06 05 00", "buffer underflow"},
        {"99 06 00 00", "buffer underflow"},
        {"F2 01 05 5A 02 08 96 01", "SensorData.pressure_data: InsoleResp.sensor_data: delimited length exceeded"},
        {"F2 01 06 5A 04 0A 01 96 01", "PressureData.pressure: SensorData.pressure_data: InsoleResp.sensor_data: "
                                       "delimited length exceeded"},
        {"9C 06", "unexpected end group tag"},
        {"9B 06 94 06", "unexpected end group tag"},
        {"9B 06 08 01", "invalid varint"},
    };
    // ASSERT_FALSE stops the loop at the first input that decodes.
    for (const Case& c : cases) {
        auto decoded = decode_insole_resp(hex_bytes(c.bytes));
        ASSERT_FALSE(decoded) << c.bytes;
        EXPECT_EQ(decoded.error().message(), prefix + c.message) << c.bytes;
    }
}

// Each start group of field 99 is one level. Exactly 100 decodes, and 101 fails with the recursion
// error.
TEST(MessageCodec, NestingIsBoundedAtOneHundredLevels) {
    auto nested_groups = [](int depth) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < depth; ++i) bytes.insert(bytes.end(), {0x9B, 0x06});  // start group 99
        for (int i = 0; i < depth; ++i) bytes.insert(bytes.end(), {0x9C, 0x06});  // end group 99
        return bytes;
    };
    EXPECT_TRUE(decode_insole_resp(nested_groups(100)));
    // 100000 levels must give the same error, so deep input is refused rather than followed.
    for (int depth : {101, 100000}) {
        auto decoded = decode_insole_resp(nested_groups(depth));
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message(), "failed to decode Protobuf message: recursion limit reached");
    }
}

}  // namespace
}  // namespace zris
