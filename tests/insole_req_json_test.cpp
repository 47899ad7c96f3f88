// JSON texts of requests: the same mapping as responses, over every request member.

#include <gtest/gtest.h>

#include <string>

#include "protocol/json/insole_req_json.h"

namespace zris::json {
namespace {

// Prefills the buffer with "kept:" to check that rendering appends. On success the returned view
// must equal exactly the appended text. On failure the buffer is returned with the error, so
// "kept: error: ..." shows no partial output was left behind.
std::string render(const InsoleReq& message) {
    TextBuffer out;
    out.append("kept:");
    auto text = render_insole_req_json(message, out);
    if (!text) return std::string(out.view()) + " error: " + text.error().message();
    EXPECT_EQ(out.view(), "kept:" + std::string(*text));
    return std::string(*text);
}

// Fills a default request through a lambda, so each case stays one expression in the aggregate
// array.
template <class Fill>
InsoleReq request_with(Fill fill) {
    InsoleReq message;
    fill(message);
    return message;
}

TEST(InsoleReqJson, EveryMemberInBytewiseKeyOrder) {
    struct Case {
        const char* what;
        InsoleReq request;
        const char* json;
    };
    // Members at their default value are left out, while present sub-messages are kept even when
    // empty. Keys sort bytewise at every level.
    const Case cases[] = {
        {"nothing set", InsoleReq{}, "{}"},
        {"battery query with a 64-bit timestamp", request_with([](InsoleReq& m) {
             m.msg_id = 1;
             // This 64-bit field comes out as a quoted decimal string; 32-bit fields come out as
             // numbers.
             m.timestamp_ms = 1765559999000;
             m.get_battery = true;
         }),
         R"({"getBattery":true,"msgId":1,"timestampMs":"1765559999000"})"},
        {"all six queries", request_with([](InsoleReq& m) {
             m.get_device_info = m.get_runtime_info = m.get_battery = true;
             m.get_sensor_config = m.get_device_status = m.get_factory_config = true;
         }),
         R"({"getBattery":true,"getDeviceInfo":true,"getDeviceStatus":true,"getFactoryConfig":true,)"
         R"("getRuntimeInfo":true,"getSensorConfig":true})"},
        {"stream set-up", request_with([](InsoleReq& m) {
             m.msg_id = 7;
             SensorConfig config;
             // The calibrated IMU and shear modes are missing from the expected text, as are the
             // absent offsets and the false shear subscription. The shear block keeps only its
             // sample rate.
             config.imu_config = ImuConfig{true, true, 50, ImuMode::IMU_MODE_CALIBRATED, std::nullopt};
             config.pressure_config = PressureConfig{true, 50, PressureMode::PRESSURE_MODE_RAW};
             config.shear_config = ShearConfig{false, 50, ShearMode::SHEAR_MODE_CALIBRATED, std::nullopt};
             m.set_sensor_config = config;
             m.stream_control = StreamControl{StreamCommand::STREAM_COMMAND_START};
         }),
         R"({"msgId":7,"setSensorConfig":{"imuConfig":{"accSubscription":true,"gyroSubscription":true,)"
         R"("sampleRateHz":50},"pressureConfig":{"mode":"PRESSURE_MODE_RAW","sampleRateHz":50,"subscription":true},)"
         R"("shearConfig":{"sampleRateHz":50}},"streamControl":{"command":"STREAM_COMMAND_START"}})"},
        {"stop, with an empty configuration present", request_with([](InsoleReq& m) {
             m.set_sensor_config = SensorConfig{};
             m.stream_control = StreamControl{StreamCommand::STREAM_COMMAND_STOP};
         }),
         R"({"setSensorConfig":{},"streamControl":{"command":"STREAM_COMMAND_STOP"}})"},
        {"factory data with a quote to escape", request_with([](InsoleReq& m) {
             m.msg_id = 2;
             // The quote inside the key comes out escaped as \".
             m.set_factory_config = FactoryConfig{"S1", DeviceId::DEVICE_RIGHT, "M", "AA:BB", "k\"1"};
         }),
         R"({"msgId":2,"setFactoryConfig":{"deviceId":"DEVICE_RIGHT","factoryKey":"k\"1","macAddress":"AA:BB",)"
         R"("modelName":"M","serialNumber":"S1"}})"},
        {"update start", request_with([](InsoleReq& m) {
             m.msg_id = 100;
             // The CRC 0x060B1780 appears in decimal as 101390208. The empty reserved bytes and
             // the zero reserved numbers are left out.
             m.ota_command = OtaCommand{OtaCommandType::OTA_CMD_START, 1000, 0x060B1780, {}, 0, 0};
         }),
         R"({"msgId":100,"otaCommand":{"cmd":"OTA_CMD_START","fwCrc32":101390208,"fwSize":1000}})"},
        {"update command with the fields this kit leaves empty", request_with([](InsoleReq& m) {
             // Bytes FB FF become "+/8=", using the standard base64 alphabet with padding.
             m.ota_command = OtaCommand{OtaCommandType::OTA_CMD_REBOOT, 0, 0, {0xFB, 0xFF}, 5, 6};
         }),
         R"({"otaCommand":{"cmd":"OTA_CMD_REBOOT","reserved5":5,"reserved6":6,"reservedBytes":"+/8="}})"},
        {"update chunk, bytes in base64", request_with([](InsoleReq& m) {
             m.msg_id = 101;
             m.ota_data = OtaData{512, {0x00, 0x01, 0x02, 0xFF}, true, 2, 5};
         }),
         R"({"msgId":101,"otaData":{"crc32":5,"data":"AAEC/w==","isLast":true,"offset":512,"packetIndex":2}})"},
        {"chunk of three bytes needs no padding", request_with([](InsoleReq& m) {
             // Three bytes fill one base64 group, so no padding is added. Offset 0, isLast false
             // and crc32 0 are left out.
             m.ota_data = OtaData{0, {'M', 'a', 'n'}, false, 1, 0};
         }),
         R"({"otaData":{"data":"TWFu","packetIndex":1}})"},
        {"stream command without a name", request_with([](InsoleReq& m) {
             m.msg_id = 3;
             // An enum value without a name fails the whole render with "Invalid variant" and the
             // number.
             m.stream_control = StreamControl{static_cast<StreamCommand>(3)};
         }),
         "kept: error: Invalid variant 3"},
        {"update command without a name", request_with([](InsoleReq& m) {
             // A negative value prints with its sign.
             m.ota_command = OtaCommand{static_cast<OtaCommandType>(-1), 0, 0, {}, 0, 0};
         }),
         "kept: error: Invalid variant -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(c.request), c.json);
    }
}

}  // namespace
}  // namespace zris::json
