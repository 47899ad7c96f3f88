#pragma once
// InsoleResp, everything an insole sends, and the configuration messages shared with requests.
// Scalars at their default are absent on the wire; sub-messages have presence (std::optional).
// Enum fields keep any int32 the peer sends, named or not.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/small_vector.h"
#include "protocol/decode_error.h"

namespace zris {

inline constexpr uint8_t DEVICE_LEFT = 2;
inline constexpr uint8_t DEVICE_RIGHT = 3;
inline constexpr size_t PRESSURE_CHANNELS = 48;
inline constexpr size_t SHEAR_CHANNELS = 3;
inline constexpr uint32_t DEFAULT_SAMPLE_RATE_HZ = 50;

enum class DeviceId : int32_t { DEVICE_NONE = 0, DEVICE_LEFT = 2, DEVICE_RIGHT = 3 };

enum class ErrorCode : int32_t {
    OK = 0, UNKNOWN = 1, INVALID_COMMAND = 2, PARAM_ERROR = 3, BUSY = 4,
    TIMEOUT = 5, NOT_SUPPORTED = 6, NOT_READY = 7, HARDWARE_ERROR = 8,
};

enum class DeviceEventType : int32_t {
    EVENT_NONE = 0, EVENT_MANUAL_POWER_OFF = 1, EVENT_LOW_BATTERY_POWER_OFF = 2, EVENT_TIMEOUT_POWER_OFF = 3,
    EVENT_CHARGING_CONNECTED = 4, EVENT_CHARGING_DISCONNECTED = 5, EVENT_WEAR_ON = 6, EVENT_WEAR_OFF = 7,
    EVENT_CALIBRATION_SUCCESS = 8, EVENT_CALIBRATION_FAILED = 9,
};

enum class ImuMode : int32_t { IMU_MODE_CALIBRATED = 0, IMU_MODE_RAW = 1, IMU_MODE_BOTH = 2 };
enum class PressureMode : int32_t { PRESSURE_MODE_CALIBRATED = 0, PRESSURE_MODE_RAW = 1, PRESSURE_MODE_BOTH = 2 };
enum class ShearMode : int32_t { SHEAR_MODE_CALIBRATED = 0, SHEAR_MODE_RAW = 1, SHEAR_MODE_BOTH = 2 };

enum class BatteryStatus : int32_t {
    BATTERY_STATUS_NONE = 0, BATTERY_STATUS_CHARGING = 1, BATTERY_STATUS_FULL = 2, BATTERY_STATUS_FAULT = 3,
};

enum class OtaState : int32_t { IDLE = 0, DOWNLOADING = 1, DOWNLOAD_FINISHED = 2, VERIFYING = 3, REBOOTING = 4, ABORT = 5 };

enum class OtaResult : int32_t {
    OTA_RESULT_OK = 0, OTA_RESULT_ERR_UNKNOWN = 1, OTA_RESULT_ERR_CHECKSUM = 2, OTA_RESULT_ERR_FLASH = 3,
    OTA_RESULT_ERR_SIZE = 4, OTA_RESULT_ERR_VERSION = 5, OTA_RESULT_ERR_LOW_BATTERY = 6, OTA_RESULT_ERR_BUSY = 7,
};

// Inline room for one insole's channels; longer arrays spill to the heap.
using PressureValues = SmallVector<int32_t, PRESSURE_CHANNELS>;
using ShearValues = SmallVector<int32_t, SHEAR_CHANNELS>;

struct DeviceInfo {
    DeviceId device_id{};
    std::string serial_number;
    uint32_t product_id = 0;
    std::string model_name;
    std::string fw_version;
    std::string hw_version;
    std::string git_commit;
    std::string mac;
    bool operator==(const DeviceInfo&) const = default;
};

struct RuntimeInfo {
    uint64_t boot_time = 0;
    uint64_t uptime_ms = 0;
    bool operator==(const RuntimeInfo&) const = default;
};

struct BatteryData {
    uint32_t battery_pct = 0;
    uint32_t voltage_mv = 0;
    BatteryStatus status{};
    bool operator==(const BatteryData&) const = default;
};

struct DeviceStatus {
    bool is_wearing = false;
    bool imu_calibrated = false;
    bool pressure_calibrated = false;
    bool shear_calibrated = false;
    uint32_t hardware_error_flags = 0;
    bool operator==(const DeviceStatus&) const = default;
};

struct FactoryConfig {  // field numbers 5 and 6 are unused
    std::string serial_number;
    DeviceId device_id{};
    std::string model_name;
    std::string mac_address;
    std::string factory_key;  // field 7
    bool operator==(const FactoryConfig&) const = default;
};

struct ImuOffset {
    int32_t acc_offset_x = 0, acc_offset_y = 0, acc_offset_z = 0;
    int32_t gyro_offset_x = 0, gyro_offset_y = 0, gyro_offset_z = 0;
    bool operator==(const ImuOffset&) const = default;
};

struct ImuConfig {
    bool acc_subscription = false;
    bool gyro_subscription = false;
    uint32_t sample_rate_hz = 0;
    ImuMode mode{};
    std::optional<ImuOffset> imu_offset;
    bool operator==(const ImuConfig&) const = default;
};

struct PressureConfig {
    bool subscription = false;
    uint32_t sample_rate_hz = 0;
    PressureMode mode{};
    bool operator==(const PressureConfig&) const = default;
};

struct ShearOffset {
    int32_t shear_offset_x = 0, shear_offset_y = 0;
    bool operator==(const ShearOffset&) const = default;
};

struct ShearConfig {
    bool subscription = false;
    uint32_t sample_rate_hz = 0;
    ShearMode mode{};
    std::optional<ShearOffset> shear_offset;
    bool operator==(const ShearConfig&) const = default;
};

struct SensorConfig {  // note the numbering: imu 1, pressure 2, shear 3
    std::optional<ImuConfig> imu_config;
    std::optional<PressureConfig> pressure_config;
    std::optional<ShearConfig> shear_config;
    bool operator==(const SensorConfig&) const = default;
};

struct ImuData {
    int32_t acc_x = 0, acc_y = 0, acc_z = 0;
    int32_t gyro_x = 0, gyro_y = 0, gyro_z = 0;
    int32_t raw_acc_x = 0, raw_acc_y = 0, raw_acc_z = 0;
    int32_t raw_gyro_x = 0, raw_gyro_y = 0, raw_gyro_z = 0;
    float acc_scale = 0.0f;   // milli-g per count; 0 means "use the default"
    float gyro_scale = 0.0f;  // degrees per second per count; 0 means "use the default"
    bool operator==(const ImuData&) const = default;
};

struct PressureData {
    // Written out (not defaulted) so that value-initialisation, which std::optional::emplace
    // uses, runs it instead of first zeroing the inline array storage on every decode.
    PressureData() {}

    PressureValues pressure;
    PressureValues raw_pressure;
    bool operator==(const PressureData&) const = default;
};

struct ShearData {
    // Written out (not defaulted) so that value-initialisation, which std::optional::emplace
    // uses, runs it instead of first zeroing the inline array storage on every decode.
    ShearData() {}

    ShearValues shear_force_x;
    ShearValues shear_force_y;
    ShearValues raw_shear_x;
    ShearValues raw_shear_y;
    bool operator==(const ShearData&) const = default;
};

struct SensorData {
    // Written out (not defaulted) so that value-initialisation, which std::optional::emplace
    // uses, runs it instead of first zeroing the inline array storage on every decode.
    SensorData() {}

    DeviceId device_id{};
    uint32_t timestamp_ms = 0;
    uint32_t seq_num = 0;
    std::optional<ImuData> imu_data;            // 10
    std::optional<PressureData> pressure_data;  // 11
    std::optional<ShearData> shear_data;        // 12
    std::optional<BatteryData> battery_data;    // 20
    bool operator==(const SensorData&) const = default;
};

struct DeviceEvent {
    uint32_t timestamp_ms = 0;
    DeviceEventType type{};
    bool operator==(const DeviceEvent&) const = default;
};

struct OtaResp {
    OtaState state{};
    uint32_t offset = 0;
    OtaResult result{};
    bool operator==(const OtaResp&) const = default;
};

struct InsoleResp {
    // Written out (not defaulted) so that value-initialisation, which std::optional::emplace
    // uses, runs it instead of first zeroing the inline array storage on every decode.
    InsoleResp() {}

    uint32_t msg_id = 0;                           // 1
    ErrorCode err_code{};                          // 2
    std::optional<DeviceInfo> device_info;         // 10
    std::optional<RuntimeInfo> runtime_info;       // 11
    std::optional<BatteryData> battery_data;       // 12
    std::optional<SensorConfig> sensor_config;     // 13
    std::optional<DeviceStatus> device_status;     // 14
    std::optional<FactoryConfig> factory_config;   // 15
    std::optional<SensorData> sensor_data;         // 30
    std::optional<DeviceEvent> device_event;       // 31
    std::optional<OtaResp> ota_resp;               // 50
    bool operator==(const InsoleResp&) const = default;
};

// Reads straight from the payload bytes. An empty payload is a message with nothing set.
Expected<InsoleResp, DecodeError> decode_insole_resp(std::span<const uint8_t> payload);

// Appends the encoding (fields in ascending number order); cannot fail.
void encode_insole_resp(const InsoleResp& message, std::vector<uint8_t>& out);

}  // namespace zris
