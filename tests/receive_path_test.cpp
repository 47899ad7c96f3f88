/*
 * Tests the path from raw notification bytes to the C callbacks: feed passes bytes to
 * zris_did_receive_data, which buffers them per device id, cuts out frames, decodes each and calls
 * whichever callbacks are set. The callbacks write into the global seen, so each test checks the
 * calls made, their order and the last record of each kind. The fixture resets seen, installs
 * every callback and clears the log capture before each test, then clears the slots after it.
 * Other tests call the host sample builders directly and check how they clamp and scale values.
 * Buffers, sequence trackers and the update registry last for the whole process, so each test uses
 * its own device ids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/receive_path.h"
#include "host/sample_records.h"
#include "common/text.h"
#include "dfu/ota_waiter.h"
#include "log_capture.h"
#include "protocol/parser/parse_chunk.h"
#include "ro_zirazi_dor.h"
#include "test_frames.h"

namespace zris {
namespace {

using testing::frame_of;
using testing::joined;
using testing::LogCapture;
using testing::sensor_message;

// What the callbacks saw, in order, plus the last record of each kind.
struct Seen {
    // One entry per callback, in call order. The strings carry the numbers the assertions compare,
    // such as a sequence number or an IMU timestamp.
    std::vector<std::string> calls;
    PressureSample pressure{};
    ImuSample imu{};
    DeviceInfo info;
};
// Global because the C callbacks take no user data, so a free function has no other place to
// write.
Seen seen;

void on_pressure(const char* id, const PressureSample* s) {
    seen.calls.push_back(concat("pressure ", id, " ", s->seq_num));
    seen.pressure = *s;
}
void on_shear(const char* id, const ShearSample* s) { seen.calls.push_back(concat("shear ", id, " ", s->seq_num)); }
void on_imu(const char* id, const ImuSample* s) {
    seen.calls.push_back(concat("imu ", id, " ", s->timestamp_ms));
    seen.imu = *s;
}
void on_battery(const char* id, const BatterySample* s) {
    seen.calls.push_back(concat("battery ", id, " side ", s->device_id, " ", s->battery_pct, "% ", s->voltage_mv));
}
void on_device_info(const char* id, const DeviceInfoRecord* r) {
    seen.calls.push_back(concat("device_info ", id));
    // Rebuilds a DeviceInfo from the C record so one equality check compares it with the message
    // that was sent.
    seen.info = DeviceInfo{static_cast<DeviceId>(r->device_id), r->serial_number, r->product_id, r->model_name,
                           r->fw_version, r->hw_version, r->git_commit, r->mac};
}
void on_device_event(const char* id, const DeviceEventSample* e) {
    seen.calls.push_back(concat("device_event ", id, " ", e->event_type, " at ", e->timestamp_ms));
}

void set_all_callbacks() {
    zris_set_pressure_callback(on_pressure);
    zris_set_shear_callback(on_shear);
    zris_set_imu_callback(on_imu);
    zris_set_battery_callback(on_battery);
    zris_set_device_info_callback(on_device_info);
    zris_set_device_event_callback(on_device_event);
}

void clear_all_callbacks() {
    zris_set_pressure_callback(nullptr);
    zris_set_shear_callback(nullptr);
    zris_set_imu_callback(nullptr);
    zris_set_battery_callback(nullptr);
    zris_set_device_info_callback(nullptr);
    zris_set_device_event_callback(nullptr);
}

// The length is passed alongside the pointer, so an empty vector feeds zero bytes.
void feed(const char* device_id, const std::vector<uint8_t>& bytes) {
    zris_did_receive_data(device_id, bytes.data(), bytes.size());
}

// Each test uses its own device ids: buffers and sequence trackers are process-wide.
class ReceivePath : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset first, because a test run earlier may have left calls in the global.
        seen = Seen{};
        set_all_callbacks();
        LogCapture::instance().clear();
    }
    void TearDown() override { clear_all_callbacks(); }
    static std::vector<std::string> log_messages() { return LogCapture::instance().messages(); }
};

// Across these tests, sensor_message(n) shows up as pressure and shear sequence n, an IMU
// timestamp of 20·n and a battery of 88% at 3990 mV, on side 2 unless another device id is given.
TEST_F(ReceivePath, OneMessageTriggersItsCallbacksInTheFixedOrder) {
    InsoleResp message = sensor_message(7);
    message.device_info = DeviceInfo{DeviceId::DEVICE_RIGHT, "SN-1", 77, "Model", "1.2.3", "B", "abc", "AA:BB"};
    message.device_event = DeviceEvent{1234, DeviceEventType::EVENT_WEAR_ON};
    message.ota_resp = OtaResp{OtaState::DOWNLOADING, 4096, OtaResult::OTA_RESULT_ERR_FLASH};
    message.battery_data = BatteryData{50, 3700, BatteryStatus::BATTERY_STATUS_CHARGING};
    // The waiter must exist before the frame arrives. The OtaResp is handed only to a waiter
    // already registered for this id.
    auto waiter = ota_registry::register_waiter("order");

    feed("order", frame_of(message));

    // The expected order is device info, device event, pressure, shear, IMU, battery, no matter
    // how the message fields are filled. sensor_message's own battery (88%) comes before the
    // message's battery_data (50%), and EVENT_WEAR_ON comes through as 6.
    EXPECT_EQ(seen.calls, (std::vector<std::string>{
                              "device_info order", "device_event order 6 at 1234", "pressure order 7", "shear order 7",
                              "imu order 140", "battery order side 2 88% 3990", "battery order side 2 50% 3700"}));
    EXPECT_EQ(seen.info, *message.device_info);
    // A zero timeout passes only if the response was delivered during the feed call itself.
    // DOWNLOADING arrives as 1 and OTA_RESULT_ERR_FLASH as 3.
    EXPECT_EQ(waiter->wait(std::chrono::nanoseconds(0)), (OtaResponse{1, 4096, 3}));
    // The registry is process-wide, so the waiter is removed here. Otherwise a later feed under
    // this id would still reach it.
    ota_registry::remove("order");
}

TEST_F(ReceivePath, TwoFramesInOneNotificationAreDispatchedInStreamOrder) {
    InsoleResp right = sensor_message(2, DeviceId::DEVICE_RIGHT);
    // Both frames arrive in one notification. Each one is fully dispatched before the next begins,
    // and DEVICE_RIGHT appears as side 3 where the default is side 2.
    feed("two", joined({frame_of(sensor_message(1)), frame_of(right)}));
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"pressure two 1", "shear two 1", "imu two 20",
                                                    "battery two side 2 88% 3990", "pressure two 2", "shear two 2",
                                                    "imu two 40", "battery two side 3 88% 3990"}));
}

// With every slot null, a frame is still decoded but nothing is called. Setting a slot twice
// leaves only the second pointer, so the lambda that would push "other imu" never runs.
TEST_F(ReceivePath, EmptySlotsGetNoCallsAndSettersReplaceThePointer) {
    clear_all_callbacks();
    feed("slots", frame_of(sensor_message(1)));
    EXPECT_TRUE(seen.calls.empty());
    zris_set_imu_callback([](const char*, const ImuSample*) { seen.calls.push_back("other imu"); });
    zris_set_imu_callback(on_imu);
    feed("slots", frame_of(sensor_message(2)));
    EXPECT_EQ(seen.calls, std::vector<std::string>{"imu slots 40"});
}

// The calibrated pressure list is left empty and 60 raw values are given. Only 48 are kept, and
// they fill both arrays: pressure[47] is 1000 + 47.
TEST_F(ReceivePath, RawPressureStandsInForMissingCalibratedValues) {
    InsoleResp message = sensor_message(3);
    message.sensor_data->pressure_data = PressureData{};
    for (int32_t i = 0; i < 60; ++i) message.sensor_data->pressure_data->raw_pressure.push_back(1000 + i);
    feed("raw", frame_of(message));
    ASSERT_EQ(seen.pressure.pressure_count, 48);
    EXPECT_EQ(seen.pressure.raw_count, 48);
    EXPECT_EQ(seen.pressure.pressure[0], 1000);
    EXPECT_EQ(seen.pressure.pressure[47], 1047);
    EXPECT_EQ(std::memcmp(seen.pressure.pressure, seen.pressure.raw_pressure, sizeof seen.pressure.pressure), 0);
}

// pressure_sample is called without raw values, so raw_count stays 0. Slots past the given count
// stay zero, so pressure[3] is 0 after three values.
TEST(SampleRecords, PressureAndShearTakeAtMostTheirChannels) {
    SensorData sensor;
    PressureData pressure;
    pressure.pressure = {5, 6, 7};
    PressureSample p = host::pressure_sample(sensor, pressure);
    EXPECT_EQ(p.pressure_count, 3);
    EXPECT_EQ(p.raw_count, 0);
    EXPECT_EQ(p.pressure[2], 7);
    EXPECT_EQ(p.pressure[3], 0);

    ShearData shear;
    shear.shear_force_x = {42};
    shear.shear_force_y = {1, 2, 3, 4};
    ShearSample s = host::shear_sample(sensor, shear);
    // A shorter list is padded with zeros. The fourth y value lies beyond the three entries
    // compared.
    EXPECT_EQ(std::vector<int32_t>(s.shear_x, s.shear_x + 3), (std::vector<int32_t>{42, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(s.shear_y, s.shear_y + 3), (std::vector<int32_t>{1, 2, 3}));
}

// A scale of 0 is replaced by the defaults 0.48828125 (acc) and 0.06103515625 (gyro). A calibrated
// value of 0 falls back to the raw one. The int16 fields are clamped, but the scaled fields use
// the unclamped input.
TEST(SampleRecords, ImuClampsCountsAndScalesUnclampedValues) {
    struct Case {
        const char* scenario;
        ImuData imu;
        int16_t acc_x, gyro_x;
        float acc_scale, gyro_scale, acc_x_mg, gyro_x_dps;
    };
    auto imu = [](int32_t acc_x, int32_t raw_acc_x, int32_t gyro_x, float acc_scale, float gyro_scale) {
        ImuData data;
        data.acc_x = acc_x;
        data.raw_acc_x = raw_acc_x;
        data.gyro_x = gyro_x;
        data.acc_scale = acc_scale;
        data.gyro_scale = gyro_scale;
        return data;
    };
    // Worked values: 100 × 0.48828125 = 48.828125 mg, and raw 200 × 0.48828125 = 97.65625. Gyro
    // 40000 is stored as 32767, yet its dps is 40000 × 0.06103515625. With explicit scales, -70000
    // is stored as -32768 and gives -70000 mg, and -40000 × 2 gives -80000 dps.
    const Case cases[] = {
        {"scale 0 takes the default", imu(100, 0, 0, 0.0f, 0.0f), 100, 0, 0.48828125f, 0.06103515625f, 48.828125f, 0},
        {"calibrated 0 falls back to raw", imu(0, 200, 0, 0.0f, 0.0f), 0, 0, 0.48828125f, 0.06103515625f, 97.65625f, 0},
        {"gyro is clamped but scaled whole", imu(0, 0, 40000, 0.0f, 0.0f), 0, 32767, 0.48828125f, 0.06103515625f, 0,
         40000 * 0.06103515625f},
        {"negative values clamp low", imu(-70000, 0, -40000, 1.0f, 2.0f), -32768, -32768, 1.0f, 2.0f, -70000.0f,
         -80000.0f},
    };
    for (const Case& c : cases) {
        SensorData sensor;
        sensor.device_id = DeviceId::DEVICE_RIGHT;
        ImuSample sample = host::imu_sample(sensor, c.imu);
        // DEVICE_RIGHT is passed through as 3.
        EXPECT_EQ(sample.device_id, 3) << c.scenario;
        EXPECT_EQ(sample.acc_x, c.acc_x) << c.scenario;
        EXPECT_EQ(sample.gyro_x, c.gyro_x) << c.scenario;
        EXPECT_EQ(sample.acc_scale, c.acc_scale) << c.scenario;
        EXPECT_EQ(sample.gyro_scale, c.gyro_scale) << c.scenario;
        EXPECT_EQ(sample.acc_x_mg, c.acc_x_mg) << c.scenario;
        EXPECT_EQ(sample.gyro_x_dps, c.gyro_x_dps) << c.scenario;
    }
}

// Wider inputs are cut to their low bits, not saturated: 0x1FF becomes 0xFF in the 8-bit
// percentage and 0x12345 becomes 0x2345 in the 16-bit voltage. BATTERY_STATUS_FULL arrives as 2.
TEST(SampleRecords, BatteryKeepsTheLowBits) {
    BatterySample battery = host::battery_sample(3, BatteryData{0x1FF, 0x12345, BatteryStatus::BATTERY_STATUS_FULL});
    EXPECT_EQ(battery.device_id, 3);
    EXPECT_EQ(battery.battery_pct, 0xFF);
    EXPECT_EQ(battery.voltage_mv, 0x2345);
    EXPECT_EQ(battery.status, 2);
}

TEST_F(ReceivePath, DeviceInfoWithANulByteCallsNothing) {
    InsoleResp message;
    message.device_info = DeviceInfo{};
    // The explicit length keeps the embedded NUL inside the string. A string built from the
    // literal alone would end at "Mo".
    message.device_info->model_name = std::string("Mo\0del", 6);
    feed("nul", frame_of(message));
    // No device_info call is made, and since the message carries nothing else, no other callback
    // runs either.
    EXPECT_TRUE(seen.calls.empty());
}

TEST_F(ReceivePath, BadCrcFrameStillReachesTheCallbacks) {
    auto frame = frame_of(sensor_message(9));
    // Flipping bits of the final byte makes the CRC check fail. The frame is still decoded, and
    // the four callbacks of a plain sensor message run, with a log line as the only trace.
    frame.back() ^= 0x55;
    feed("crc", frame);
    EXPECT_EQ(seen.calls.size(), 4u);
    ASSERT_FALSE(log_messages().empty());
    EXPECT_TRUE(log_messages()[0].starts_with("CRC mismatch: expected=0x"));
}

TEST_F(ReceivePath, ParserEventsAndDecodeFailuresAreLogged) {
    // The payload is checked on its own first, so its decode error text can be put into the
    // expected log line.
    std::vector<uint8_t> bad_payload{0x0A};  // a length-delimited field with no length
    auto failure = decode_insole_resp(bad_payload);
    ASSERT_FALSE(failure.has_value());
    // The leading 0x0A sits before a well-formed frame, so it is dropped and logged at debug
    // level. The frame around the bad payload is accepted, but its payload then fails to decode at
    // error level.
    feed("events", joined({{0x0A}, testing::frame_payload(bad_payload)}));
    // Feeding MAX_BUFFER_LEN + 1 bytes at once logs the overflow at warn level, with the numbers
    // 16394 and 16395 in the text.
    feed("events", std::vector<uint8_t>(MAX_BUFFER_LEN + 1, 0));
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"Insole stream parser dropped byte: 0x0A",
                                        "Failed to decode InsoleResp: " + failure.error().message(),
                                        "Insole stream parser buffer overflow (max_len: 16394, buffer_len: 0, "
                                        "incoming_len: 16395). Dropping oldest data."}));
    auto lines = LogCapture::instance().lines();
    EXPECT_EQ(lines[0].level, logging::Level::Debug);
    EXPECT_EQ(lines[1].level, logging::Level::Error);
    EXPECT_EQ(lines[2].level, logging::Level::Warn);
    for (auto& line : lines) EXPECT_EQ(line.target, "ro_zirazi_dor::c");
    EXPECT_TRUE(seen.calls.empty());
}

// lost is second − first − 1 in 32-bit unsigned arithmetic: 14 − 10 − 1 = 3, while 10 → 10 wraps
// to 4294967295. 4294967295 → 0 counts as continuous because the counter wraps.
TEST_F(ReceivePath, SequenceGapsAreLoggedPerDeviceAcrossReconnects) {
    struct Case {
        const char* device;
        uint32_t first, second;
        const char* line;  // null: continuous
    };
    const Case cases[] = {
        {"gap-a", 10, 14, "\u26A0\uFE0F  Insole SeqNum not continuous for gap-a: 10 -> 14 (lost 3)"},
        {"gap-b", 10, 10, "\u26A0\uFE0F  Insole SeqNum not continuous for gap-b: 10 -> 10 (lost 4294967295)"},
        {"gap-c", 4294967295u, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The capture is cleared for each case so each device's lines are counted on their own.
        LogCapture::instance().clear();
        feed(c.device, frame_of(sensor_message(c.first)));
        zris_on_device_disconnected(c.device);  // the tracker outlives the connection
        feed(c.device, frame_of(sensor_message(c.second)));
        auto lines = LogCapture::instance().lines();
        ASSERT_EQ(lines.size(), c.line ? 1u : 0u) << c.device;
        if (c.line) {
            EXPECT_EQ(lines[0].message, c.line);
            EXPECT_EQ(lines[0].level, logging::Level::Warn);
            EXPECT_EQ(lines[0].target, "ro_zirazi_dor::c");
        }
    }
}

TEST_F(ReceivePath, DisconnectDiscardsTheHalfFrame) {
    auto frame = frame_of(sensor_message(1));
    // The first 30 bytes are an unfinished frame, held in the buffer until the disconnect clears
    // it.
    feed("half", {frame.begin(), frame.begin() + 30});
    zris_on_device_disconnected("half");
    // The rest has no magic at its start, so its bytes are dropped one by one and each drop adds a
    // log line.
    feed("half", {frame.begin() + 30, frame.end()});
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_EQ(log_messages().size(), frame.size() - 30 - 3);  // all but a possible magic start dropped
}

// Two devices' streams cut into notifications of several sizes and fed alternately: each frame
// arrives whole, once, for its own device.
TEST_F(ReceivePath, FramesCutIntoNotificationsArriveWholePerDevice) {
    const auto stream = joined({frame_of(sensor_message(1)), frame_of(sensor_message(2))});
    // The stream goes out in pieces of 1, 7, 20 and 244 bytes, and each size uses fresh ids so the
    // buffers start empty.
    for (size_t size : {1, 7, 20, 244}) {
        seen = Seen{};
        const std::string a = concat("cut-a-", size), b = concat("cut-b-", size);
        for (size_t at = 0; at < stream.size(); at += size) {
            std::vector<uint8_t> piece(stream.begin() + at, stream.begin() + std::min(at + size, stream.size()));
            feed(a.c_str(), piece);
            // Device a always gets each piece before device b, so a finishes each frame first.
            // That gives the expected order a1, b1, a2, b2.
            feed(b.c_str(), piece);
        }
        std::vector<std::string> pressure_calls;
        for (const auto& call : seen.calls) {
            if (call.starts_with("pressure")) pressure_calls.push_back(call);
        }
        // Only pressure calls are compared. They are enough to show each frame arrived once, in
        // order, for the right device.
        EXPECT_EQ(pressure_calls, (std::vector<std::string>{"pressure " + a + " 1", "pressure " + b + " 1",
                                                            "pressure " + a + " 2", "pressure " + b + " 2"}))
            << size;
    }
    // A clean stream, however it is cut, never drops a byte and never overflows.
    EXPECT_TRUE(log_messages().empty());
}

// Noise between frames, cut at every size from 1 to 64: a broken magic, a header declaring a
// payload too long, a frame whose CRC is wrong. Whatever a notification completes (a header, a
// frame, a run of noise), the same frames arrive in order and the same bytes are dropped.
TEST_F(ReceivePath, NoisyStreamGivesTheSameFramesAndDropsWhateverTheCutting) {
    auto bad_crc = frame_of(sensor_message(3));
    bad_crc.back() ^= 0x55;
    const std::vector<uint8_t> broken_magic{'V', 'L', 'M', 'Q'};
    const std::vector<uint8_t> bogus_header{'V', 'L', 'M', 'R', 2, 0x21, 0x01, 0x50, 1, 2, 0};  // payload 20481
    const auto stream = joined({frame_of(sensor_message(1)), broken_magic, bogus_header,
                                frame_of(sensor_message(2)), bad_crc});
    for (size_t size = 1; size <= 64; ++size) {
        seen = Seen{};
        LogCapture::instance().clear();
        const std::string id = concat("noisy-", size);
        for (size_t at = 0; at < stream.size(); at += size) {
            // The last piece is cut short by std::min, so the stream length need not be a multiple
            // of size.
            feed(id.c_str(), {stream.begin() + at, stream.begin() + std::min(at + size, stream.size())});
        }
        std::vector<std::string> pressure_calls;
        for (const auto& call : seen.calls) {
            if (call.starts_with("pressure")) pressure_calls.push_back(call);
        }
        EXPECT_EQ(pressure_calls, (std::vector<std::string>{"pressure " + id + " 1", "pressure " + id + " 2",
                                                            "pressure " + id + " 3"}))
            << size;
        auto messages = log_messages();
        auto lines_starting = [&](std::string_view start) {
            return std::count_if(messages.begin(), messages.end(),
                                 [&](const std::string& m) { return m.starts_with(start); });
        };
        EXPECT_EQ(lines_starting("Insole stream parser dropped byte"), 15) << size;
        EXPECT_EQ(lines_starting("CRC mismatch"), 1) << size;
    }
}

// A header may declare a frame longer than the buffer holds: fed in pieces, it ends in an overflow.
TEST_F(ReceivePath, AFrameLongerThanTheBufferOverflowsWhenFedInPieces) {
    // The header is followed by zeros up to 16400 bytes, fed in 20-byte pieces.
    std::vector<uint8_t> stream{'V', 'L', 'M', 'R', 2, 0x21, 0x00, 0x40, 1, 2, 0};  // payload 16384
    stream.resize(16400, 0);
    for (size_t at = 0; at < stream.size(); at += 20) feed("too-long", {stream.begin() + at, stream.begin() + at + 20});
    // The frame never completes, so the buffer grows to 16380. The last piece then gives 16380 +
    // 20 = 16400, more than 16394, and the oldest data is dropped once.
    EXPECT_EQ(log_messages(), (std::vector<std::string>{"Insole stream parser buffer overflow (max_len: 16394, "
                                                        "buffer_len: 16380, incoming_len: 20). Dropping oldest data."}));
}

// With no waiter registered for this id, the OtaResp is neither logged nor turned into a registry
// entry.
TEST_F(ReceivePath, UpdateAnswerWithoutAWaiterHasNoEffect) {
    InsoleResp message;
    message.ota_resp = OtaResp{OtaState::VERIFYING, 1, OtaResult::OTA_RESULT_OK};
    feed("no-update", frame_of(message));
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_TRUE(log_messages().empty());
    EXPECT_EQ(ota_registry::find("no-update"), nullptr);
}

TEST_F(ReceivePath, BadArgumentsAreIgnored) {
    auto frame = frame_of(sensor_message(1));
    // 0xC3 starts a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the id is not
    // valid UTF-8.
    const char* not_utf8 = "\xC3\x28";
    // A null id, an id that is not UTF-8, and a null pointer with a nonzero length are all ignored
    // without a log line.
    zris_did_receive_data(nullptr, frame.data(), frame.size());
    zris_did_receive_data(not_utf8, frame.data(), frame.size());
    zris_did_receive_data("bad-args", nullptr, 5);
    zris_did_receive_data("bad-args", nullptr, 0);  // allowed: creates the empty buffer
    zris_did_receive_data("bad-args", frame.data(), 0);
    zris_did_receive_data("", frame.data(), frame.size());  // an empty id is a valid id
    // The connection calls take the same bad ids and do nothing, without logging.
    for (const char* id : {static_cast<const char*>(nullptr), not_utf8, "bad-args"}) {
        zris_on_device_disconnected(id);
        zris_on_device_ready(id);
        zris_set_ble_mtu(id, 0);
    }
    // Only the empty-id feed dispatches. The empty id leaves two spaces after each callback name.
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"pressure  1", "shear  1", "imu  20", "battery  side 2 88% 3990"}));
    EXPECT_TRUE(log_messages().empty());
}

// The host entry both faces call checks the id itself: a face that forgets to cannot make a stream
// whose id is not UTF-8, and a split frame still reaches the callbacks under a valid id.
TEST_F(ReceivePath, HostEntryRefusesAnIdThatIsNotUtf8AndTakesAValidOne) {
    auto frame = frame_of(sensor_message(1));
    std::span<const uint8_t> bytes(frame);
    // The id is checked even when the bytes are a whole frame, or just part of one that would only
    // be buffered.
    EXPECT_EQ(host::receive("\xC3\x28", bytes), host::Status::InvalidDeviceId);
    EXPECT_EQ(host::receive("\xC3\x28", bytes.first(3)), host::Status::InvalidDeviceId);
    EXPECT_EQ(host::receive("\xC3\x28", bytes.subspan(3)), host::Status::InvalidDeviceId);
    EXPECT_TRUE(seen.calls.empty());
    // Three bytes make no frame, so nothing is called until the rest arrives.
    EXPECT_EQ(host::receive("host-entry", bytes.first(3)), host::Status::Ok);
    EXPECT_EQ(host::receive("host-entry", bytes.subspan(3)), host::Status::Ok);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"pressure host-entry 1", "shear host-entry 1", "imu host-entry 20",
                                                    "battery host-entry side 2 88% 3990"}));
}

// A callback may call back into the kit: no kit lock is held while it runs.
TEST_F(ReceivePath, CallbackCanFeedAnotherDeviceAndReplaceSlots) {
    // Static, because a captureless lambda, the only kind that converts to a C callback pointer,
    // cannot capture a local.
    static const std::vector<uint8_t> nested_frame = frame_of(sensor_message(5));
    zris_set_pressure_callback([](const char* id, const PressureSample* s) {
        on_pressure(id, s);
        zris_set_pressure_callback(on_pressure);
        zris_set_shear_callback(nullptr);
        feed("nested-inner", nested_frame);
    });
    // The outer pressure call runs the replacing lambda. Before the outer frame goes on, that
    // lambda restores on_pressure, clears the shear slot and dispatches the whole inner frame.
    feed("nested-outer", frame_of(sensor_message(4)));
    // Both frames lose their shear call, so the slots are read at each callback, not once per
    // frame. The inner frame's calls come in the middle of the outer frame's calls.
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"pressure nested-outer 4", "pressure nested-inner 5",
                                                    "imu nested-inner 100", "battery nested-inner side 2 88% 3990",
                                                    "imu nested-outer 80", "battery nested-outer side 2 88% 3990"}));
}

}  // namespace
}  // namespace zris
