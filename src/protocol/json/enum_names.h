/*
 * Maps each protocol enum to a table of value names, where a value's number is its position in the
 * table. A renderer selects the table by overload resolution on the field's enum type, then
 * enum_name turns a number into a name or null. Because lookup is by index alone, every table must
 * keep each name at the position of its enum number, with nulls filling any gaps.
 */
#pragma once
// The names JSON texts show for each enum's values, indexed by number; null where a number has no
// name. A renderer finds the table of a field's enum type through enum_names(value).

#include <span>

#include "protocol/insole_req.h"
#include "protocol/insole_resp.h"

namespace zris::json {

using EnumNames = std::span<const char* const>;

// Index 1 is null because DeviceId has no value 1. enum_name(DEVICE_ID_NAMES, 1) therefore yields
// null, and so does 4, which lies past the four entries.
inline constexpr const char* DEVICE_ID_NAMES[] = {"DEVICE_NONE", nullptr, "DEVICE_LEFT", "DEVICE_RIGHT"};
inline constexpr const char* ERROR_CODE_NAMES[] = {
    "OK", "UNKNOWN", "INVALID_COMMAND", "PARAM_ERROR", "BUSY", "TIMEOUT", "NOT_SUPPORTED", "NOT_READY", "HARDWARE_ERROR",
};
inline constexpr const char* DEVICE_EVENT_TYPE_NAMES[] = {
    "EVENT_NONE", "EVENT_MANUAL_POWER_OFF", "EVENT_LOW_BATTERY_POWER_OFF", "EVENT_TIMEOUT_POWER_OFF",
    "EVENT_CHARGING_CONNECTED", "EVENT_CHARGING_DISCONNECTED", "EVENT_WEAR_ON", "EVENT_WEAR_OFF",
    "EVENT_CALIBRATION_SUCCESS", "EVENT_CALIBRATION_FAILED",
};
inline constexpr const char* IMU_MODE_NAMES[] = {"IMU_MODE_CALIBRATED", "IMU_MODE_RAW", "IMU_MODE_BOTH"};
inline constexpr const char* PRESSURE_MODE_NAMES[] = {"PRESSURE_MODE_CALIBRATED", "PRESSURE_MODE_RAW", "PRESSURE_MODE_BOTH"};
inline constexpr const char* SHEAR_MODE_NAMES[] = {"SHEAR_MODE_CALIBRATED", "SHEAR_MODE_RAW", "SHEAR_MODE_BOTH"};
inline constexpr const char* BATTERY_STATUS_NAMES[] = {
    "BATTERY_STATUS_NONE", "BATTERY_STATUS_CHARGING", "BATTERY_STATUS_FULL", "BATTERY_STATUS_FAULT",
};
inline constexpr const char* OTA_STATE_NAMES[] = {"IDLE", "DOWNLOADING", "DOWNLOAD_FINISHED", "VERIFYING", "REBOOTING", "ABORT"};
inline constexpr const char* OTA_RESULT_NAMES[] = {
    "OTA_RESULT_OK", "OTA_RESULT_ERR_UNKNOWN", "OTA_RESULT_ERR_CHECKSUM", "OTA_RESULT_ERR_FLASH",
    "OTA_RESULT_ERR_SIZE", "OTA_RESULT_ERR_VERSION", "OTA_RESULT_ERR_LOW_BATTERY", "OTA_RESULT_ERR_BUSY",
};
// Requests only; 0 has no name and is never sent.
inline constexpr const char* STREAM_COMMAND_NAMES[] = {nullptr, "STREAM_COMMAND_START", "STREAM_COMMAND_STOP"};
// Index 0 holds null so that each command's number lines up with its name, for example
// OTA_CMD_REBOOT at index 3.
inline constexpr const char* OTA_COMMAND_TYPE_NAMES[] = {nullptr, "OTA_CMD_START", "OTA_CMD_VERIFY", "OTA_CMD_REBOOT"};

// Each overload returns a span over the whole array, so the array's size (4 for DeviceId, 9 for
// ErrorCode) is the bound that enum_name checks. If a value is added to an enum, its array must
// grow to match, or the new number has no name.
inline EnumNames enum_names(DeviceId) { return DEVICE_ID_NAMES; }
inline EnumNames enum_names(ErrorCode) { return ERROR_CODE_NAMES; }
inline EnumNames enum_names(DeviceEventType) { return DEVICE_EVENT_TYPE_NAMES; }
inline EnumNames enum_names(ImuMode) { return IMU_MODE_NAMES; }
inline EnumNames enum_names(PressureMode) { return PRESSURE_MODE_NAMES; }
inline EnumNames enum_names(ShearMode) { return SHEAR_MODE_NAMES; }
inline EnumNames enum_names(BatteryStatus) { return BATTERY_STATUS_NAMES; }
inline EnumNames enum_names(OtaState) { return OTA_STATE_NAMES; }
inline EnumNames enum_names(OtaResult) { return OTA_RESULT_NAMES; }
inline EnumNames enum_names(StreamCommand) { return STREAM_COMMAND_NAMES; }
inline EnumNames enum_names(OtaCommandType) { return OTA_COMMAND_TYPE_NAMES; }

// The name of `number`, or null when it has none (negative numbers included).
inline const char* enum_name(EnumNames names, int32_t number) {
    // Negative numbers are rejected before the cast. A number equal to the size, such as 9 for the
    // nine ERROR_CODE_NAMES, is one past the last entry and also yields null.
    if (number < 0 || static_cast<size_t>(number) >= names.size()) return nullptr;
    return names[static_cast<size_t>(number)];
}

}  // namespace zris::json
