/*
 * Parses framed notification bytes with the protocol library and hands the results to the kit's
 * four callbacks. Bytes pass from receive through buffer_ to a checksum and a parse into message_.
 * dispatch then fans each parsed frame out to the notify functions, each of which fills a local
 * record and calls its callback before receive returns. buffer_ and message_ are the only state
 * kept between calls, and reset empties only the buffer.
 */
#pragma once
// The receive path a host developer would write in an afternoon with the reference protocol-buffers
// library, as the peer our C receive path is measured against: one growable buffer each notification
// is appended to, a scan for the magic, a table-driven bytewise CRC-16 over each complete frame,
// ParseFromArray into one reused message, the same four records and callbacks as the kit, and the
// consumed bytes erased at the end of each call.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "insole.pb.h"
#include "common/byte_order.h"
#include "protocol/sensor_values.h"
#include "ro_zirazi_dor.h"

namespace bench_support {

struct PipelineCallbacks {
    ZrisPressureCallback pressure = nullptr;
    ZrisShearCallback shear = nullptr;
    ZrisImuCallback imu = nullptr;
    ZrisBatteryCallback battery = nullptr;
};

class LibprotobufPipeline {
public:
    LibprotobufPipeline(const char* device_id, PipelineCallbacks callbacks)
        : device_id_(device_id), callbacks_(callbacks) {}

    // Each step of the loop skips one byte, stops to wait for more data, or consumes one frame. A
    // frame split across calls stays in buffer_ until its last byte arrives.
    void receive(const uint8_t* data, size_t len) {
        buffer_.insert(buffer_.end(), data, data + len);
        size_t at = 0;
        // Eight bytes cover the magic, the version byte at offset 4 and the length at offsets 6
        // and 7.
        while (buffer_.size() - at >= HEADER_V1) {
            const uint8_t* start = buffer_.data() + at;
            if (std::memcmp(start, MAGIC, sizeof MAGIC) != 0) {
                ++at;  // resynchronise one byte at a time
                continue;
            }
            // Version 2 selects the 11-byte header; any other version byte uses the 8-byte one.
            size_t header = start[4] == 2 ? HEADER_V2 : HEADER_V1;
            if (buffer_.size() - at < header) break;
            size_t payload_len = zris::load_le16(start + 6);
            // A length above 16384 is taken as a false magic match, and the scan advances by one
            // byte.
            if (payload_len > MAX_PAYLOAD) {
                ++at;
                continue;
            }
            // Example: an 8-byte header with a 100-byte payload gives 8 + 100 + 2 = 110 bytes,
            // with the checksum covering the first 108.
            size_t frame_len = header + payload_len + 2;
            if (buffer_.size() - at < frame_len) break;
            uint16_t stored = zris::load_le16(start + frame_len - 2);
            // A checksum or parse failure still consumes the whole frame, so no callback fires for
            // it. ParseFromArray clears message_ before parsing.
            if (crc16(start, frame_len - 2) == stored &&
                message_.ParseFromArray(start + header, static_cast<int>(payload_len))) {
                dispatch();
            }
            at += frame_len;
        }
        // Erasing once, after the loop, keeps start valid while frames are scanned. Only bytes not
        // yet consumed remain.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void reset() { buffer_.clear(); }

private:
    static constexpr uint8_t MAGIC[4] = {'V', 'L', 'M', 'R'};
    static constexpr size_t HEADER_V1 = 8;
    static constexpr size_t HEADER_V2 = 11;
    static constexpr size_t MAX_PAYLOAD = 16384;

    // Table entry b is b shifted right eight times, xoring 0xA001 whenever a 1 bit is shifted out.
    static constexpr std::array<uint16_t, 256> CRC_TABLE = [] {
        std::array<uint16_t, 256> table{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            uint16_t crc = static_cast<uint16_t>(byte);
            for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
            table[byte] = crc;
        }
        return table;
    }();

    // Starts at 0xFFFF with no final xor, processing one byte per lookup. For len 0 the result is
    // 0xFFFF.
    static uint16_t crc16(const uint8_t* bytes, size_t len) {
        uint16_t crc = 0xFFFF;
        for (size_t i = 0; i < len; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ CRC_TABLE[(crc ^ bytes[i]) & 0xFF]);
        return crc;
    }

    // Saturates: 40000 becomes 32767 and -40000 becomes -32768.
    static int16_t clamp16(int32_t value) {
        return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                        std::numeric_limits<int16_t>::max()));
    }

    // Copies at most N leading values and returns that count. Unfilled slots stay zero.
    template <size_t N, class Repeated>
    static uint8_t copy_leading(const Repeated& values, int32_t (&out)[N]) {
        size_t count = std::min(static_cast<size_t>(values.size()), N);
        std::copy_n(values.begin(), count, out);
        return static_cast<uint8_t>(count);
    }

    // One frame may fire several callbacks, with sensor parts reported before a top-level battery
    // part.
    void dispatch() {
        if (message_.has_sensor_data()) {
            const zris_bench::SensorData& sensor = message_.sensor_data();
            if (sensor.has_pressure_data() && callbacks_.pressure) notify_pressure(sensor);
            if (sensor.has_shear_data() && callbacks_.shear) notify_shear(sensor);
            if (sensor.has_imu_data() && callbacks_.imu) notify_imu(sensor);
            if (sensor.has_battery_data()) notify_battery(static_cast<uint8_t>(sensor.device_id()), sensor.battery_data());
        }
        if (message_.has_battery_data()) notify_battery(DEVICE_LEFT_ID, message_.battery_data());
    }

    void notify_pressure(const zris_bench::SensorData& sensor) {
        PressureSample sample{};
        sample.seq_num = sensor.seq_num();
        sample.timestamp_ms = sensor.timestamp_ms();
        const auto& pressure = sensor.pressure_data();
        // An empty pressure list falls back to the raw list.
        const auto& main = pressure.pressure().empty() ? pressure.raw_pressure() : pressure.pressure();
        sample.pressure_count = copy_leading(main, sample.pressure);
        sample.raw_count = copy_leading(pressure.raw_pressure(), sample.raw_pressure);
        callbacks_.pressure(device_id_, &sample);
    }

    void notify_shear(const zris_bench::SensorData& sensor) {
        ShearSample sample{};
        sample.seq_num = sensor.seq_num();
        sample.timestamp_ms = sensor.timestamp_ms();
        copy_leading(sensor.shear_data().shear_force_x(), sample.shear_x);
        copy_leading(sensor.shear_data().shear_force_y(), sample.shear_y);
        callbacks_.shear(device_id_, &sample);
    }

    void notify_imu(const zris_bench::SensorData& sensor) {
        const zris_bench::ImuData& imu = sensor.imu_data();
        ImuSample sample{};
        sample.device_id = static_cast<uint8_t>(sensor.device_id());
        sample.timestamp_ms = sensor.timestamp_ms();
        sample.acc_x = clamp16(imu.acc_x());
        sample.acc_y = clamp16(imu.acc_y());
        sample.acc_z = clamp16(imu.acc_z());
        sample.gyro_x = clamp16(imu.gyro_x());
        sample.gyro_y = clamp16(imu.gyro_y());
        sample.gyro_z = clamp16(imu.gyro_z());
        sample.raw_acc_x = imu.raw_acc_x();
        sample.raw_acc_y = imu.raw_acc_y();
        sample.raw_acc_z = imu.raw_acc_z();
        sample.raw_gyro_x = imu.raw_gyro_x();
        sample.raw_gyro_y = imu.raw_gyro_y();
        sample.raw_gyro_z = imu.raw_gyro_z();
        // A zero scale is replaced by the kit default before the conversions use it.
        sample.acc_scale = imu.acc_scale() == 0.0f ? zris::DEFAULT_ACC_SCALE : imu.acc_scale();
        sample.gyro_scale = imu.gyro_scale() == 0.0f ? zris::DEFAULT_GYRO_SCALE : imu.gyro_scale();
        sample.acc_x_mg = zris::acceleration_mg(imu.acc_x(), imu.raw_acc_x(), sample.acc_scale);
        sample.acc_y_mg = zris::acceleration_mg(imu.acc_y(), imu.raw_acc_y(), sample.acc_scale);
        sample.acc_z_mg = zris::acceleration_mg(imu.acc_z(), imu.raw_acc_z(), sample.acc_scale);
        sample.gyro_x_dps = zris::angular_rate_dps(imu.gyro_x(), sample.gyro_scale);
        sample.gyro_y_dps = zris::angular_rate_dps(imu.gyro_y(), sample.gyro_scale);
        sample.gyro_z_dps = zris::angular_rate_dps(imu.gyro_z(), sample.gyro_scale);
        callbacks_.imu(device_id_, &sample);
    }

    // Reached without a guard from both dispatch paths, so it checks the callback here.
    void notify_battery(uint8_t device_id, const zris_bench::BatteryData& battery) {
        if (!callbacks_.battery) return;
        BatterySample sample{};
        sample.device_id = device_id;
        sample.battery_pct = static_cast<uint8_t>(battery.battery_pct());
        sample.voltage_mv = static_cast<uint16_t>(battery.voltage_mv());
        sample.status = static_cast<uint8_t>(battery.status());
        callbacks_.battery(device_id_, &sample);
    }

    static constexpr uint8_t DEVICE_LEFT_ID = 2;  // a battery answer names no side

    const char* device_id_;
    PipelineCallbacks callbacks_;
    // Between calls this holds only unconsumed bytes: a frame still arriving or a short unscanned
    // tail.
    std::vector<uint8_t> buffer_;
    zris_bench::InsoleResp message_;
};

}  // namespace bench_support
