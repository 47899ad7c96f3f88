// Our message codec against the reference protocol-buffers library, whose schema (insole.proto) is
// written from the protocol's message tables. Random responses and requests, every field in play
// (repeated, nested, enums with unnamed and negative values, strings, bytes, uint64), go both ways:
// our encoding must read back in the library as the same values, and the library's encoding must
// read back in our decoder as the same values. A field number wrong in both our encoder and our
// decoder round-trips on its own but fails here.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libprotobuf_peer.h"
#include "protocol/insole_req.h"
#include "protocol/insole_resp.h"

namespace {

using namespace zris;
using libprotobuf_peer::to_library;

// A fixed seed makes every run generate the same messages, so a failing message index reproduces.
constexpr uint32_t SEED = 20261212;
// Number of random messages per test, in each of the two directions.
constexpr int MESSAGES = 3000;

// ---- Random values ----

class RandomValues {
public:
    explicit RandomValues(uint32_t seed) : engine_(seed) {}

    bool coin() { return pick(2) == 0; }
    // Uniform over 0 to bound - 1, so pick(4) yields 0..3. The bound must be nonzero, or bound - 1
    // wraps to the full 32-bit range.
    uint32_t pick(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(engine_); }

    // Zero often (the field is then absent on the wire), else one-byte, mid-sized or any values.
    uint64_t u64() {
        // Each branch is equally likely. Case 1 gives values under 128, which take one varint
        // byte, and case 2 gives values under 2^21. The default returns a raw mt19937 output,
        // which is 32 bits wide, so values never exceed 2^32 - 1.
        switch (pick(4)) {
            case 0: return 0;
            case 1: return pick(128);
            case 2: return pick(1u << 21);
            default: return engine_();
        }
    }
    uint32_t u32() { return static_cast<uint32_t>(u64()); }
    // 0u - u32() wraps modulo 2^32, so the cast yields the negated value: u32() = 5 gives
    // 0xFFFFFFFB, which reads as -5. Half the draws are negated this way.
    int32_t i32() { return static_cast<int32_t>(coin() ? u32() : 0u - u32()); }

    // Named values, an unnamed one and a negative one (ten bytes on the wire).
    template <class Enum>
    Enum enumeration(int32_t largest_named) {
        // One draw in six gives 42, which lies above every largest_named the callers pass, and one
        // in six gives -3. The other four give a uniform value in 0..largest_named, so
        // enumeration<ImuMode>(2) yields 0, 1 or 2.
        switch (pick(6)) {
            case 0: return static_cast<Enum>(42);
            case 1: return static_cast<Enum>(-3);
            default: return static_cast<Enum>(pick(static_cast<uint32_t>(largest_named) + 1));
        }
    }

    // A quarter of draws are zero (absent on the wire), a quarter the fixed value, and the rest
    // uniform in -1e6 to 1e6.
    float real() {
        switch (pick(4)) {
            case 0: return 0.0f;
            case 1: return 0.48828125f;
            default: return std::uniform_real_distribution<float>(-1e6f, 1e6f)(engine_);
        }
    }

    // Valid UTF-8 with one- to four-byte characters.
    std::string text() {
        static const char* const PIECES[] = {"a", "Z", "0", " ", "-", ":", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
        std::string out;
        // Zero to eleven pieces, so the empty string occurs. Each piece is a whole character, so
        // any concatenation stays valid UTF-8.
        for (uint32_t n = pick(12); n > 0; --n) out += PIECES[pick(std::size(PIECES))];
        return out;
    }

    std::vector<uint8_t> bytes() {
        // Length 0..39, each byte uniform over all 256 values.
        std::vector<uint8_t> out(pick(40));
        for (auto& byte : out) byte = static_cast<uint8_t>(pick(256));
        return out;
    }

    template <class Values>
    Values repeated(uint32_t longest) {
        Values out;
        for (uint32_t n = pick(longest + 1); n > 0; --n) out.push_back(i32());
        return out;
    }

    // Absent half the time, like an unset submessage. make runs only when the value is present, so
    // its draws are skipped otherwise and later fields shift with the coin.
    template <class Message, class Make>
    std::optional<Message> maybe(Make make) {
        if (coin()) return std::nullopt;
        return make();
    }

private:
    std::mt19937 engine_;
};

// Six values in the declaration order of ImuOffset's fields.
ImuOffset random_imu_offset(RandomValues& r) {
    return {r.i32(), r.i32(), r.i32(), r.i32(), r.i32(), r.i32()};
}

SensorConfig random_sensor_config(RandomValues& r) {
    SensorConfig config;
    config.imu_config = r.maybe<ImuConfig>([&] {
        // Elements of a braced initializer list are evaluated left to right, so with a fixed seed
        // every compiler builds the same message.
        return ImuConfig{r.coin(), r.coin(), r.u32(), r.enumeration<ImuMode>(2),
                         r.maybe<ImuOffset>([&] { return random_imu_offset(r); })};
    });
    config.pressure_config = r.maybe<PressureConfig>(
        [&] { return PressureConfig{r.coin(), r.u32(), r.enumeration<PressureMode>(2)}; });
    config.shear_config = r.maybe<ShearConfig>([&] {
        return ShearConfig{r.coin(), r.u32(), r.enumeration<ShearMode>(2),
                           r.maybe<ShearOffset>([&] { return ShearOffset{r.i32(), r.i32()}; })};
    });
    return config;
}

FactoryConfig random_factory_config(RandomValues& r) {
    return {r.text(), r.enumeration<DeviceId>(3), r.text(), r.text(), r.text()};
}

BatteryData random_battery(RandomValues& r) { return {r.u32(), r.u32(), r.enumeration<BatteryStatus>(3)}; }

SensorData random_sensor_data(RandomValues& r) {
    SensorData sensor;
    sensor.device_id = r.enumeration<DeviceId>(3);
    sensor.timestamp_ms = r.u32();
    sensor.seq_num = r.u32();
    sensor.imu_data = r.maybe<ImuData>([&] {
        return ImuData{r.i32(), r.i32(), r.i32(), r.i32(), r.i32(), r.i32(), r.i32(),
                       r.i32(), r.i32(), r.i32(), r.i32(), r.i32(), r.real(), r.real()};
    });
    sensor.pressure_data = r.maybe<PressureData>([&] {
        PressureData pressure;
        // Up to 60 values in each repeated pressure field, and up to 5 in each shear field below.
        pressure.pressure = r.repeated<PressureValues>(60);
        pressure.raw_pressure = r.repeated<PressureValues>(60);
        return pressure;
    });
    sensor.shear_data = r.maybe<ShearData>([&] {
        ShearData shear;
        shear.shear_force_x = r.repeated<ShearValues>(5);
        shear.shear_force_y = r.repeated<ShearValues>(5);
        shear.raw_shear_x = r.repeated<ShearValues>(5);
        shear.raw_shear_y = r.repeated<ShearValues>(5);
        return shear;
    });
    sensor.battery_data = r.maybe<BatteryData>([&] { return random_battery(r); });
    return sensor;
}

InsoleResp random_response(RandomValues& r) {
    InsoleResp message;
    message.msg_id = r.u32();
    message.err_code = r.enumeration<ErrorCode>(8);
    message.device_info = r.maybe<DeviceInfo>([&] {
        return DeviceInfo{r.enumeration<DeviceId>(3), r.text(), r.u32(), r.text(), r.text(), r.text(), r.text(),
                          r.text()};
    });
    message.runtime_info = r.maybe<RuntimeInfo>([&] { return RuntimeInfo{r.u64(), r.u64()}; });
    message.battery_data = r.maybe<BatteryData>([&] { return random_battery(r); });
    message.sensor_config = r.maybe<SensorConfig>([&] { return random_sensor_config(r); });
    message.device_status = r.maybe<DeviceStatus>(
        [&] { return DeviceStatus{r.coin(), r.coin(), r.coin(), r.coin(), r.u32()}; });
    message.factory_config = r.maybe<FactoryConfig>([&] { return random_factory_config(r); });
    message.sensor_data = r.maybe<SensorData>([&] { return random_sensor_data(r); });
    message.device_event =
        r.maybe<DeviceEvent>([&] { return DeviceEvent{r.u32(), r.enumeration<DeviceEventType>(9)}; });
    message.ota_resp = r.maybe<OtaResp>(
        [&] { return OtaResp{r.enumeration<OtaState>(5), r.u32(), r.enumeration<OtaResult>(7)}; });
    return message;
}

InsoleReq random_request(RandomValues& r) {
    InsoleReq request;
    request.msg_id = r.u32();
    request.timestamp_ms = r.u64();
    request.get_device_info = r.coin();
    request.get_runtime_info = r.coin();
    request.get_battery = r.coin();
    request.get_sensor_config = r.coin();
    request.get_device_status = r.coin();
    request.get_factory_config = r.coin();
    request.set_sensor_config = r.maybe<SensorConfig>([&] { return random_sensor_config(r); });
    request.stream_control =
        r.maybe<StreamControl>([&] { return StreamControl{r.enumeration<StreamCommand>(2)}; });
    request.set_factory_config = r.maybe<FactoryConfig>([&] { return random_factory_config(r); });
    request.ota_command = r.maybe<OtaCommand>([&] {
        return OtaCommand{r.enumeration<OtaCommandType>(3), r.u32(), r.u32(), r.bytes(), r.u32(), r.u32()};
    });
    request.ota_data =
        r.maybe<OtaData>([&] { return OtaData{r.u32(), r.bytes(), r.coin(), r.u32(), r.u32()}; });
    return request;
}

// ---- The two directions ----

void encode(const InsoleResp& message, std::vector<uint8_t>& out) { encode_insole_resp(message, out); }
// These overloads let the templated helpers below pick the codec from the message type alone.
void encode(const InsoleReq& message, std::vector<uint8_t>& out) { encode_insole_req(message, out); }
// The null pointer argument only selects the overload, since the two decoders differ in return
// type, not in parameters.
auto decode(std::span<const uint8_t> bytes, const InsoleResp*) { return decode_insole_resp(bytes); }
auto decode(std::span<const uint8_t> bytes, const InsoleReq*) { return decode_insole_req(bytes); }

// Our encoding, parsed by the library, equals the library's own message for the value. The texts
// compared list every field, fields the library does not know included.
template <class Message>
void expect_library_reads_our_encoding(const Message& value, int index) {
    std::vector<uint8_t> ours;
    encode(value, ours);
    // Default-constructed library message of whatever type to_library returns for this Message,
    // used as the parse target.
    decltype(to_library(value)) parsed;
    // On a parse failure, ASSERT leaves only this helper, skipping the comparison; the test loop
    // then sees HasFailure and stops.
    ASSERT_TRUE(parsed.ParseFromArray(ours.data(), static_cast<int>(ours.size()))) << "message " << index;
    // The text form lists unknown fields too, so a field our encoder writes under a wrong number
    // shows up as a difference rather than being kept silently.
    EXPECT_EQ(parsed.DebugString(), to_library(value).DebugString()) << "message " << index;
}

template <class Message>
void expect_we_read_library_encoding(const Message& value, int index) {
    // The library's serialization lands in a std::string, and its bytes are viewed as a uint8_t
    // span without copying.
    std::string theirs = to_library(value).SerializeAsString();
    auto decoded = decode({reinterpret_cast<const uint8_t*>(theirs.data()), theirs.size()},
                          static_cast<const Message*>(nullptr));
    // If decoding fails, the decoder's error message is printed and the comparison is skipped.
    ASSERT_TRUE(decoded) << "message " << index << ": " << decoded.error().message();
    // On a mismatch, both sides are printed in the library's text form so the differing field is
    // easy to find.
    EXPECT_TRUE(*decoded == value) << "message " << index << " read as:\n" << to_library(*decoded).DebugString()
                                   << "instead of:\n" << to_library(value).DebugString();
}

TEST(LibprotobufDifferential, ResponsesReadTheSameBothWays) {
    RandomValues random(SEED);
    // Stops after the first failing message so that one codec bug does not repeat across thousands
    // of messages; the index in each report identifies the message.
    for (int index = 0; index < MESSAGES && !HasFailure(); ++index) {
        InsoleResp value = random_response(random);
        expect_library_reads_our_encoding(value, index);
        expect_we_read_library_encoding(value, index);
    }
}

TEST(LibprotobufDifferential, RequestsReadTheSameBothWays) {
    // A seed different from the response test, so the two tests draw independent sequences.
    RandomValues random(SEED + 1);
    for (int index = 0; index < MESSAGES && !HasFailure(); ++index) {
        InsoleReq value = random_request(random);
        expect_library_reads_our_encoding(value, index);
        expect_we_read_library_encoding(value, index);
    }
}

}  // namespace
