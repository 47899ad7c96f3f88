/*
 * Tests the JSON rendering of insole responses and the JsonWriter beneath it. A replaced global
 * operator new counts heap allocations, so one test can show that a warm TextBuffer renders
 * without any. The response tests pin key order, omission of defaults, the derived IMU values,
 * enum edges and rollback on failure. The number tests pin the shortest-digit layout of doubles
 * and the room the writers need. The writer tests cover integers, escaping, separators and the
 * longest key.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "protocol/json/insole_resp_json.h"
#include "protocol/json/json_writer.h"
#include "test_frames.h"

// Counts heap allocations in this test program, to show that a warm buffer renders without any.
namespace {
// Counts calls to the replaced operator new. It is only compared before and after a stretch of
// code, never reset.
uint64_t allocations = 0;
}
[[gnu::noinline]] void* operator new(size_t size) {
    ++allocations;
    // A zero-size request asks malloc for one byte, so a distinct non-null pointer comes back. On
    // failure it throws bad_alloc.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
// Both the plain and the sized delete free with std::free, matching the malloc above.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace zris::json {
namespace {

// Returns the JSON text, or "error: " plus the message, so one string comparison checks both
// outcomes.
std::string render(const InsoleResp& message) {
    TextBuffer out;
    auto text = render_insole_resp_json(message, out);
    return text ? std::string(*text) : "error: " + text.error().message();
}

template <class Fill>
InsoleResp message_with(Fill fill) {
    InsoleResp message;
    fill(message);
    return message;
}

// Renders a single double through JsonWriter::number into a fresh buffer.
std::string number_text(double value) {
    TextBuffer out;
    JsonWriter(out).number(value);
    return std::string(out.view());
}

// Reinterprets a bit pattern as a float, to reach values such as the smallest and largest
// subnormals exactly.
float float_from_bits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(InsoleRespJson, BatteryMessageRendersCompactWithSortedKeys) {
    // Keys sort bytewise: batteryData before msgId, and batteryPct before status and voltageMv.
    auto message = message_with([](InsoleResp& m) {
        m.msg_id = 5;
        m.battery_data = BatteryData{80, 3900, BatteryStatus::BATTERY_STATUS_CHARGING};
    });
    EXPECT_EQ(render(message),
              R"({"batteryData":{"batteryPct":80,"status":"BATTERY_STATUS_CHARGING","voltageMv":3900},"msgId":5})");
}

// Every field set: keys come out in bytewise order at every level (the expected text is what the
// reference protobuf runtime's JSON mapping gives, keys sorted, plus the derived IMU values).
TEST(InsoleRespJson, EveryFieldInBytewiseKeyOrder) {
    InsoleResp m;
    // The largest 32-bit msgId is written as a bare number.
    m.msg_id = 4294967295;
    m.err_code = ErrorCode::HARDWARE_ERROR;
    m.device_info = DeviceInfo{DeviceId::DEVICE_RIGHT, "SN-1", 7, "M", "1.2", "B", "abc", "AA:BB"};
    // Both 64-bit fields come out as quoted strings, even the largest unsigned value.
    m.runtime_info = RuntimeInfo{18446744073709551615u, 1};
    m.battery_data = BatteryData{80, 3900, BatteryStatus::BATTERY_STATUS_FULL};
    m.sensor_config = SensorConfig{
        ImuConfig{true, true, 100, ImuMode::IMU_MODE_BOTH, ImuOffset{-1, 2, -3, 4, -5, 6}},
        PressureConfig{true, 50, PressureMode::PRESSURE_MODE_RAW},
        ShearConfig{true, 25, ShearMode::SHEAR_MODE_BOTH, ShearOffset{-7, 8}},
    };
    m.device_status = DeviceStatus{true, true, true, true, 5};
    m.factory_config = FactoryConfig{"F1", DeviceId::DEVICE_LEFT, "X", "CC", "k"};
    SensorData& sensor = m.sensor_data.emplace();
    sensor.device_id = DeviceId::DEVICE_LEFT;
    sensor.timestamp_ms = 1000;
    sensor.seq_num = 42;
    // Each derived value is a count times its scale. With accScale 0.5, the counts 1, -2 and 2048
    // give 0.5, -1.0 and 1024.0 mg. With gyroScale 0.25, 16 and -32 give 4.0 and -8.0 dps, and
    // gyroZ 0 gives 0.0 although gyroZ itself is omitted. Each derived value appears under a
    // camelCase and a snake_case key. The snake_case key sorts later because '_' follows the
    // uppercase letters.
    sensor.imu_data = ImuData{1, -2, 2048, 16, -32, 0, 11, 12, 13, 14, 15, std::numeric_limits<int32_t>::min(), 0.5f, 0.25f};
    PressureData pressure;
    pressure.pressure = {1, -2, 2147483647};
    pressure.raw_pressure = {4};
    sensor.pressure_data = pressure;
    ShearData shear;
    shear.shear_force_x = {1};
    shear.shear_force_y = {2};
    shear.raw_shear_x = {3};
    shear.raw_shear_y = {4, 5};
    sensor.shear_data = shear;
    // Voltage 0 and status NONE are omitted, leaving only batteryPct.
    sensor.battery_data = BatteryData{1, 0, BatteryStatus::BATTERY_STATUS_NONE};
    m.device_event = DeviceEvent{9, DeviceEventType::EVENT_WEAR_ON};
    m.ota_resp = OtaResp{OtaState::DOWNLOADING, 4096, OtaResult::OTA_RESULT_ERR_BUSY};

    EXPECT_EQ(render(m),
              R"({"batteryData":{"batteryPct":80,"status":"BATTERY_STATUS_FULL","voltageMv":3900},)"
              R"("deviceEvent":{"timestampMs":9,"type":"EVENT_WEAR_ON"},)"
              R"("deviceInfo":{"deviceId":"DEVICE_RIGHT","fwVersion":"1.2","gitCommit":"abc","hwVersion":"B",)"
              R"("mac":"AA:BB","modelName":"M","productId":7,"serialNumber":"SN-1"},)"
              R"("deviceStatus":{"hardwareErrorFlags":5,"imuCalibrated":true,"isWearing":true,)"
              R"("pressureCalibrated":true,"shearCalibrated":true},)"
              R"("errCode":"HARDWARE_ERROR",)"
              R"("factoryConfig":{"deviceId":"DEVICE_LEFT","factoryKey":"k","macAddress":"CC","modelName":"X",)"
              R"("serialNumber":"F1"},)"
              R"("msgId":4294967295,)"
              R"("otaResp":{"offset":4096,"result":"OTA_RESULT_ERR_BUSY","state":"DOWNLOADING"},)"
              R"("runtimeInfo":{"bootTime":"18446744073709551615","uptimeMs":"1"},)"
              R"("sensorConfig":{"imuConfig":{"accSubscription":true,"gyroSubscription":true,)"
              R"("imuOffset":{"accOffsetX":-1,"accOffsetY":2,"accOffsetZ":-3,"gyroOffsetX":4,"gyroOffsetY":-5,)"
              R"("gyroOffsetZ":6},"mode":"IMU_MODE_BOTH","sampleRateHz":100},)"
              R"("pressureConfig":{"mode":"PRESSURE_MODE_RAW","sampleRateHz":50,"subscription":true},)"
              R"("shearConfig":{"mode":"SHEAR_MODE_BOTH","sampleRateHz":25,)"
              R"("shearOffset":{"shearOffsetX":-7,"shearOffsetY":8},"subscription":true}},)"
              R"("sensorData":{"batteryData":{"batteryPct":1},"deviceId":"DEVICE_LEFT",)"
              R"("imuData":{"accScale":0.5,"accX":1,"accXMg":0.5,"accY":-2,"accYMg":-1.0,"accZ":2048,)"
              R"("accZMg":1024.0,"acc_x_mg":0.5,"acc_y_mg":-1.0,"acc_z_mg":1024.0,"gyroScale":0.25,"gyroX":16,)"
              R"("gyroXDps":4.0,"gyroY":-32,"gyroYDps":-8.0,"gyroZDps":0.0,"gyro_x_dps":4.0,"gyro_y_dps":-8.0,)"
              R"("gyro_z_dps":0.0,"rawAccX":11,"rawAccY":12,"rawAccZ":13,"rawGyroX":14,"rawGyroY":15,)"
              R"("rawGyroZ":-2147483648},)"
              R"("pressureData":{"pressure":[1,-2,2147483647],"rawPressure":[4]},"seqNum":42,)"
              R"("shearData":{"rawShearX":[3],"rawShearY":[4,5],"shearForceX":[1],"shearForceY":[2]},)"
              R"("timestampMs":1000}})");
}

TEST(InsoleRespJson, DefaultsAndPresence) {
    struct Case {
        const char* what;
        std::function<void(InsoleResp&)> fill;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing set", [](InsoleResp&) {}, "{}"},
        {"present sub-messages at their defaults", [](InsoleResp& m) {
             // emplace makes a sub-message present at its defaults, and it renders as {} instead
             // of being dropped.
             m.ota_resp.emplace();
             m.sensor_config.emplace().shear_config.emplace();
         },
         R"({"otaResp":{},"sensorConfig":{"shearConfig":{}}})"},
        {"empty arrays are left out", [](InsoleResp& m) { m.sensor_data.emplace().pressure_data.emplace(); },
         R"({"sensorData":{"pressureData":{}}})"},
        {"raw pressure stays where it is", [](InsoleResp& m) {
             // A non-empty raw pressure array is written, while the empty pressure array beside it
             // is not.
             m.sensor_data.emplace().pressure_data.emplace().raw_pressure = {1, 2, 3};
         },
         R"({"sensorData":{"pressureData":{"rawPressure":[1,2,3]}}})"},
        {"an IMU block of zeros still gets its derived values", [](InsoleResp& m) {
             // Derived values are written whenever an IMU block exists, even an all-zero one,
             // though the zero counts and scales are omitted.
             m.sensor_data.emplace().imu_data.emplace();
         },
         R"({"sensorData":{"imuData":{"accXMg":0.0,"accYMg":0.0,"accZMg":0.0,"acc_x_mg":0.0,"acc_y_mg":0.0,)"
         R"("acc_z_mg":0.0,"gyroXDps":0.0,"gyroYDps":0.0,"gyroZDps":0.0,"gyro_x_dps":0.0,"gyro_y_dps":0.0,)"
         R"("gyro_z_dps":0.0}}})"},
        {"raw acceleration and the default scale when the calibrated value and scale are 0", [](InsoleResp& m) {
             ImuData& imu = m.sensor_data.emplace().imu_data.emplace();
             // With the calibrated acc x and the acc scale both 0, the raw count is used with a
             // default scale. 2048 gives 1000.0 mg, so that default is 1000/2048 = 0.48828125.
             imu.raw_acc_x = 2048;
             imu.raw_gyro_x = 7;  // no raw fallback for the gyroscope
         },
         R"({"sensorData":{"imuData":{"accXMg":1000.0,"accYMg":0.0,"accZMg":0.0,"acc_x_mg":1000.0,"acc_y_mg":0.0,)"
         R"("acc_z_mg":0.0,"gyroXDps":0.0,"gyroYDps":0.0,"gyroZDps":0.0,"gyro_x_dps":0.0,"gyro_y_dps":0.0,)"
         R"("gyro_z_dps":0.0,"rawAccX":2048,"rawGyroX":7}}})"},
        {"a NaN scale is null and its derived values are left out", [](InsoleResp& m) {
             ImuData& imu = m.sensor_data.emplace().imu_data.emplace();
             // A non-finite scale renders as null and drops every derived value of its sensor, so
             // gyroX -3 stays but no dps value appears.
             imu.acc_scale = std::numeric_limits<float>::quiet_NaN();
             imu.gyro_scale = -std::numeric_limits<float>::infinity();
             imu.gyro_x = -3;
         },
         R"({"sensorData":{"imuData":{"accScale":null,"gyroScale":null,"gyroX":-3}}})"},
        {"a derived value beyond single precision is left out", [](InsoleResp& m) {
             ImuData& imu = m.sensor_data.emplace().imu_data.emplace();
             // 1e38 times 10 exceeds the single-precision range, so only gyroXDps and gyro_x_dps
             // are dropped. Y and Z are 0 times the scale and remain. The scale prints as its
             // exact widened double.
             imu.gyro_scale = 1e38f;
             imu.gyro_x = 10;
         },
         R"({"sensorData":{"imuData":{"accXMg":0.0,"accYMg":0.0,"accZMg":0.0,"acc_x_mg":0.0,"acc_y_mg":0.0,)"
         R"("acc_z_mg":0.0,"gyroScale":9.999999680285692e+37,"gyroX":10,"gyroYDps":0.0,"gyroZDps":0.0,)"
         R"("gyro_y_dps":0.0,"gyro_z_dps":0.0}}})"},
        {"a negative scale gives -0.0 for a zero count; a -0.0 scale is the default", [](InsoleResp& m) {
             ImuData& imu = m.sensor_data.emplace().imu_data.emplace();
             // A -0.0 scale counts as the default, so the acc values are 0.0. A scale of -2 turns
             // the zero counts into -0.0 and gyroY 1 into -2.0.
             imu.acc_scale = -0.0f;
             imu.gyro_scale = -2.0f;
             imu.gyro_y = 1;
         },
         R"({"sensorData":{"imuData":{"accXMg":0.0,"accYMg":0.0,"accZMg":0.0,"acc_x_mg":0.0,"acc_y_mg":0.0,)"
         R"("acc_z_mg":0.0,"gyroScale":-2.0,"gyroXDps":-0.0,"gyroY":1,"gyroYDps":-2.0,"gyroZDps":-0.0,)"
         R"("gyro_x_dps":-0.0,"gyro_y_dps":-2.0,"gyro_z_dps":-0.0}}})"},
        {"a float field shows its exact widened value", [](InsoleResp& m) {
             // 0.1f widened to double prints as 0.10000000149011612, not 0.1.
             m.sensor_data.emplace().imu_data.emplace().acc_scale = 0.1f;
         },
         R"({"sensorData":{"imuData":{"accScale":0.10000000149011612,"accXMg":0.0,"accYMg":0.0,"accZMg":0.0,)"
         R"("acc_x_mg":0.0,"acc_y_mg":0.0,"acc_z_mg":0.0,"gyroXDps":0.0,"gyroYDps":0.0,"gyroZDps":0.0,)"
         R"("gyro_x_dps":0.0,"gyro_y_dps":0.0,"gyro_z_dps":0.0}}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(render(message_with(c.fill)), c.expected) << c.what;
}

TEST(InsoleRespJson, EnumsAtTheirEdges) {
    struct Case {
        std::function<void(InsoleResp&, int32_t)> set;
        int32_t value;
        const char* expected;
    };
    // Each setter writes one enum field, creating whatever sub-messages it needs, so the same
    // value list can probe every field.
    auto err_code = [](InsoleResp& m, int32_t v) { m.err_code = ErrorCode(v); };
    auto info_side = [](InsoleResp& m, int32_t v) { m.device_info.emplace().device_id = DeviceId(v); };
    auto factory_side = [](InsoleResp& m, int32_t v) { m.factory_config.emplace().device_id = DeviceId(v); };
    auto sample_side = [](InsoleResp& m, int32_t v) { m.sensor_data.emplace().device_id = DeviceId(v); };
    auto battery = [](InsoleResp& m, int32_t v) { m.battery_data.emplace().status = BatteryStatus(v); };
    auto sample_battery = [](InsoleResp& m, int32_t v) {
        m.sensor_data.emplace().battery_data.emplace().status = BatteryStatus(v);
    };
    auto imu_mode = [](InsoleResp& m, int32_t v) { m.sensor_config.emplace().imu_config.emplace().mode = ImuMode(v); };
    auto pressure_mode = [](InsoleResp& m, int32_t v) {
        m.sensor_config.emplace().pressure_config.emplace().mode = PressureMode(v);
    };
    auto shear_mode = [](InsoleResp& m, int32_t v) {
        m.sensor_config.emplace().shear_config.emplace().mode = ShearMode(v);
    };
    auto event = [](InsoleResp& m, int32_t v) { m.device_event.emplace().type = DeviceEventType(v); };
    auto ota_state = [](InsoleResp& m, int32_t v) { m.ota_resp.emplace().state = OtaState(v); };
    auto ota_result = [](InsoleResp& m, int32_t v) { m.ota_resp.emplace().result = OtaResult(v); };
    // Each enum is probed at its named ends and one step past them. DeviceId names only 2 and 3,
    // so 1 fails as well as 4.
    const Case cases[] = {
        {err_code, 1, R"({"errCode":"UNKNOWN"})"},
        {err_code, 8, R"({"errCode":"HARDWARE_ERROR"})"},
        {err_code, 9, "error: Invalid variant 9"},
        {err_code, -1, "error: Invalid variant -1"},
        {info_side, 1, "error: Invalid variant 1"},
        {info_side, 2, R"({"deviceInfo":{"deviceId":"DEVICE_LEFT"}})"},
        {info_side, 3, R"({"deviceInfo":{"deviceId":"DEVICE_RIGHT"}})"},
        {info_side, 4, "error: Invalid variant 4"},
        {factory_side, 2, R"({"factoryConfig":{"deviceId":"DEVICE_LEFT"}})"},
        {factory_side, 4, "error: Invalid variant 4"},
        {sample_side, 3, R"({"sensorData":{"deviceId":"DEVICE_RIGHT"}})"},
        {sample_side, 1, "error: Invalid variant 1"},
        {battery, 1, R"({"batteryData":{"status":"BATTERY_STATUS_CHARGING"}})"},
        {battery, 3, R"({"batteryData":{"status":"BATTERY_STATUS_FAULT"}})"},
        {battery, 4, "error: Invalid variant 4"},
        {sample_battery, 7, "error: Invalid variant 7"},
        {imu_mode, 1, R"({"sensorConfig":{"imuConfig":{"mode":"IMU_MODE_RAW"}}})"},
        {imu_mode, 2, R"({"sensorConfig":{"imuConfig":{"mode":"IMU_MODE_BOTH"}}})"},
        {imu_mode, 3, "error: Invalid variant 3"},
        {pressure_mode, 1, R"({"sensorConfig":{"pressureConfig":{"mode":"PRESSURE_MODE_RAW"}}})"},
        {pressure_mode, 2, R"({"sensorConfig":{"pressureConfig":{"mode":"PRESSURE_MODE_BOTH"}}})"},
        {pressure_mode, 3, "error: Invalid variant 3"},
        {shear_mode, 1, R"({"sensorConfig":{"shearConfig":{"mode":"SHEAR_MODE_RAW"}}})"},
        {shear_mode, 2, R"({"sensorConfig":{"shearConfig":{"mode":"SHEAR_MODE_BOTH"}}})"},
        {shear_mode, 3, "error: Invalid variant 3"},
        {event, 1, R"({"deviceEvent":{"type":"EVENT_MANUAL_POWER_OFF"}})"},
        {event, 9, R"({"deviceEvent":{"type":"EVENT_CALIBRATION_FAILED"}})"},
        {event, 10, "error: Invalid variant 10"},
        {ota_state, 1, R"({"otaResp":{"state":"DOWNLOADING"}})"},
        {ota_state, 5, R"({"otaResp":{"state":"ABORT"}})"},
        {ota_state, 6, "error: Invalid variant 6"},
        {ota_result, 1, R"({"otaResp":{"result":"OTA_RESULT_ERR_UNKNOWN"}})"},
        {ota_result, 7, R"({"otaResp":{"result":"OTA_RESULT_ERR_BUSY"}})"},
        {ota_result, 8, "error: Invalid variant 8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(message_with([&](InsoleResp& m) { c.set(m, c.value); })), c.expected) << c.value;
    }
}

TEST(InsoleRespJson, FailureLeavesTheBufferAsItWasAndNamesTheFirstBadNumber) {
    InsoleResp message;
    // Both enum fields hold an unnamed value, so the error shows which one is met first.
    message.err_code = ErrorCode(42);
    message.device_event = DeviceEvent{0, DeviceEventType(10)};
    TextBuffer out;
    out.append("earlier text");
    auto text = render_insole_resp_json(message, out);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), "Invalid variant 10");  // "deviceEvent" sorts before "errCode"
    // The buffer keeps only its earlier text, with no partial object left behind.
    EXPECT_EQ(out.view(), "earlier text");
}

TEST(InsoleRespJson, AppendsToTheBufferAndAllocatesNothingOnceWarm) {
    InsoleResp sample = testing::sensor_message(7);
    TextBuffer out;
    // Two renders grow the buffer to hold twice the text, the room the measured pair below needs.
    ASSERT_TRUE(render_insole_resp_json(sample, out).has_value());
    size_t first_len = out.size();
    ASSERT_TRUE(render_insole_resp_json(sample, out).has_value());
    // The test relies on clear keeping that room, so the next two renders must not allocate.
    out.clear();
    uint64_t before = allocations;
    auto first = render_insole_resp_json(sample, out);
    auto second = render_insole_resp_json(sample, out);
    EXPECT_EQ(allocations, before);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(out.size(), 2 * first_len);
    // The second result is a view of the buffer's second half, so appending leaves the first text
    // intact.
    EXPECT_EQ(*second, out.view().substr(first_len));
}

TEST(JsonNumber, ShortestDigitsAndLayout) {
    struct Case {
        double value;
        const char* expected;
    };
    // Doubles from 1e-5 up to just below 1e16 are written in plain decimal, and an integral one
    // gets ".0". All others use an exponent with a sign and no leading zeros. The nextafter cases
    // sit one step inside each bound.
    const Case cases[] = {
        {1e-5, "0.00001"},
        {std::nextafter(1e-5, 0.0), "9.999999999999999e-6"},
        {1e16, "1e+16"},
        {std::nextafter(1e16, 0.0), "9999999999999998.0"},
        {1e15, "1000000000000000.0"},
        {1000.0, "1000.0"},
        {48.828125, "48.828125"},
        {0.1, "0.1"},
        {-1.5, "-1.5"},
        {1.5e-7, "1.5e-7"},
        {2.5e-6, "2.5e-6"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},  // "0.0" would read back as +0, another double
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
        // floats widened exactly
        {1e-5f, "9.999999747378752e-6"},
        {1e16f, "1.0000000272564224e+16"},
        {float_from_bits(0x00000001), "1.401298464324817e-45"},  // smallest subnormal float
        {float_from_bits(0x007FFFFF), "1.1754942106924411e-38"},  // largest subnormal float
        {std::numeric_limits<float>::max(), "3.4028234663852886e+38"},
        // readings times power-of-two scales, whose exact digits are the shortest
        {12 * 0.48828125, "5.859375"},
        {-3 * 0.06103515625, "-0.18310546875"},
        {32767 * 0.06103515625, "1999.93896484375"},
        {999999999999999.0, "999999999999999.0"},
        {0.000244140625, "0.000244140625"},
        {std::ldexp(1.0, -21), "4.76837158203125e-7"},
        {std::ldexp(1.0, -22), "2.384185791015625e-7"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.expected) << c.expected;
}

// Over a sweep of widened floats and of integer readings times power-of-two scales, each text reads
// back to its double and has no more significant digits than the shortest form std::to_chars finds.
TEST(JsonNumber, ReadsBackWithTheShortestDigits) {
    // Counts mantissa digits, ignoring sign, point, exponent and leading or trailing zeros. So
    // 1000.0 and 1e+3 both count one.
    auto significant_digits = [](std::string_view text) {
        text = text.substr(0, text.find('e'));
        std::string digits;
        for (char c : text) {
            if (c >= '0' && c <= '9') digits.push_back(c);
        }
        digits.erase(0, digits.find_first_not_of('0'));
        digits.erase(digits.find_last_not_of('0') + 1);
        return digits.size();
    };
    // Each text must read back through strtod to the same double and carry as many significant
    // digits as the shortest scientific form from std::to_chars.
    auto check = [&](double value) {
        std::string text = number_text(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        char shortest[40];
        char* end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
        EXPECT_EQ(significant_digits(text), significant_digits(std::string_view(shortest, end))) << text;
    };
    // Steps by 0x1F3A5 through positive float bit patterns below 0x7F800000, the infinity pattern,
    // covering subnormals and normals.
    for (uint64_t bits = 1; bits < 0x7F800000; bits += 0x1F3A5) check(float_from_bits(static_cast<uint32_t>(bits)));
    for (float scale : {0.48828125f, 0.06103515625f, 1.0f / 1024, 3.0f / 8}) {
        // Readings from -40000 to 40000 in steps of 7, each multiplied by the scale in single
        // precision and then widened.
        for (int reading = -40000; reading <= 40000; reading += 7) check(static_cast<float>(reading) * scale);
    }
}

// The values sit on digit-count boundaries and at type limits. integer writes 64-bit values as
// bare numbers.
TEST(JsonWriter, IntegersAtTheirEdges) {
    TextBuffer out;
    JsonWriter writer(out);
    writer.begin_array();
    writer.integer(int32_t{0});
    writer.integer(int32_t{-9});
    writer.integer(int32_t{10});
    writer.integer(int32_t{99});
    writer.integer(int32_t{-100});
    writer.integer(int32_t{999});
    writer.integer(int32_t{1000});
    writer.integer(std::numeric_limits<int32_t>::min());
    writer.integer(std::numeric_limits<int32_t>::max());
    writer.integer(std::numeric_limits<uint32_t>::max());
    writer.integer(uint32_t{99'999'999});
    writer.integer(uint64_t{4'294'967'296});
    writer.integer(uint64_t{9'999'999'999'999'999});
    writer.integer(uint64_t{10'000'000'000'000'000});
    writer.integer(std::numeric_limits<int64_t>::min());
    writer.integer(uint64_t{10'000'000'000'000'000'000u});
    writer.integer(std::numeric_limits<uint64_t>::max());
    const int32_t array[] = {7, -123456789, 100000000, 0};
    writer.integer_array(array);
    // An empty array renders as [].
    writer.integer_array({});
    writer.end_array();
    EXPECT_EQ(writer.text(),
              "[0,-9,10,99,-100,999,1000,-2147483648,2147483647,4294967295,99999999,4294967296,9999999999999999,10000000000000000,"
              "-9223372036854775808,10000000000000000000,"
              "18446744073709551615,[7,-123456789,100000000,0],[]]");
}

// The writers may write past their text's end, within the room they are given; here the room is
// exactly that big and on the heap, so that the address sanitizer catches a write beyond it.
TEST(JsonWriter, NumbersStayWithinTheirRoom) {
    auto number = [](double value) {
        // The room is exactly MAX_NUMBER_LEN, and write_number returns the end of what it wrote.
        // The cases are the longest layouts: a negative 16-digit plain value with .0, leading
        // zeros after the point, a 17-digit mantissa with an exponent, and a three-digit negative
        // exponent.
        auto room = std::make_unique<char[]>(MAX_NUMBER_LEN);
        return std::string(room.get(), write_number(room.get(), value));
    };
    EXPECT_EQ(number(-9999999999999998.0), "-9999999999999998.0");
    EXPECT_EQ(number(-1234567890123456.8), "-1234567890123456.8");
    EXPECT_EQ(number(-0.000012345678901234568), "-0.000012345678901234568");
    EXPECT_EQ(number(-1.2345678901234568e+17), "-1.2345678901234568e+17");
    EXPECT_EQ(number(-2.2250738585072014e-308), "-2.2250738585072014e-308");
    EXPECT_EQ(number(7.0), "7.0");
    auto integer = [](auto value) {
        // The same check with MAX_INTEGER_LEN. The int64 minimum and the uint64 maximum are both
        // 20 characters.
        auto room = std::make_unique<char[]>(MAX_INTEGER_LEN);
        return std::string(room.get(), write_integer(room.get(), value));
    };
    EXPECT_EQ(integer(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(integer(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(integer(std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(integer(int32_t{-7}), "-7");
    EXPECT_EQ(integer(uint32_t{7}), "7");
}

#ifndef NDEBUG
// A non-finite value has no digits to search for; debug and sanitizer builds stop at the call.
TEST(JsonWriterDeathTest, NumbersMustBeFinite) {
    // A stack array is enough here, since the call must stop before writing.
    char room[MAX_NUMBER_LEN];
    EXPECT_DEATH(write_number(room, std::numeric_limits<double>::quiet_NaN()), "finite values only");
    EXPECT_DEATH(write_number(room, -std::numeric_limits<double>::infinity()), "finite values only");
}
#endif

TEST(JsonWriter, EscapesEveryControlCharacterAndNothingElse) {
    std::string text;
    for (int byte = 0; byte < 0x20; ++byte) text.push_back(static_cast<char>(byte));
    text += "\"\\/\x7F\xC3\xA9\xF0\x9F\x91\x9F";  // quote, backslash, slash, DEL, two non-ASCII characters
    TextBuffer out;
    JsonWriter(out).string(text);
    EXPECT_EQ(out.view(),
              R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
              R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f)"
              "\\\"\\\\/\x7F\xC3\xA9\xF0\x9F\x91\x9F\"");
}

TEST(JsonWriter, SeparatesValuesInNestedContainers) {
    TextBuffer out;
    // The writer puts commas between siblings at every level, but none after a key or inside an
    // empty container.
    JsonWriter writer(out);
    writer.begin_array();
    writer.begin_object();
    writer.key("a");
    writer.begin_array();
    writer.end_array();
    writer.key("b");
    writer.integer(-1);
    writer.end_object();
    writer.null();
    writer.boolean(false);
    writer.begin_object();
    writer.end_object();
    writer.end_array();
    EXPECT_EQ(writer.text(), R"([{"a":[],"b":-1},null,false,{}])");
}

// The longest key a JsonKey holds keeps its closing quote and colon, first in an object and after
// a sibling, where its comma comes with it.
TEST(JsonWriter, WritesTheLongestKeyWhole) {
    TextBuffer out;
    JsonWriter writer(out);
    writer.begin_object();
    // The key is 27 characters. Written second, it also carries a comma: 31 bytes with quotes and
    // colon.
    writer.key("abcdefghijklmnopqrstuvwxyz0");
    writer.integer(1);
    writer.key("abcdefghijklmnopqrstuvwxyz0");
    writer.integer(2);
    writer.end_object();
    EXPECT_EQ(writer.text(), R"({"abcdefghijklmnopqrstuvwxyz0":1,"abcdefghijklmnopqrstuvwxyz0":2})");
}

}  // namespace
}  // namespace zris::json
