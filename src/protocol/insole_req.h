#pragma once
// InsoleReq, the host's request envelope, and the command messages only requests use.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/insole_resp.h"

namespace zris {

enum class StreamCommand : int32_t { STREAM_COMMAND_START = 1, STREAM_COMMAND_STOP = 2 };
enum class OtaCommandType : int32_t { OTA_CMD_START = 1, OTA_CMD_VERIFY = 2, OTA_CMD_REBOOT = 3 };

struct StreamControl {
    StreamCommand command{};
    bool operator==(const StreamControl&) const = default;
};

struct OtaCommand {
    OtaCommandType cmd{};
    uint32_t fw_size = 0;   // with OTA_CMD_START
    uint32_t fw_crc32 = 0;  // with OTA_CMD_START
    // Fields 4 to 6 belong to the message but this kit always leaves them empty.
    std::vector<uint8_t> reserved_bytes;
    uint32_t reserved_5 = 0;
    uint32_t reserved_6 = 0;
    bool operator==(const OtaCommand&) const = default;
};

struct OtaData {
    uint32_t offset = 0;
    std::vector<uint8_t> data;
    bool is_last = false;
    uint32_t packet_index = 0;
    uint32_t crc32 = 0;
    bool operator==(const OtaData&) const = default;
};

struct InsoleReq {
    uint32_t msg_id = 0;                             // 1
    uint64_t timestamp_ms = 0;                       // 2
    bool get_device_info = false;                    // 10
    bool get_runtime_info = false;                   // 11
    bool get_battery = false;                        // 12
    bool get_sensor_config = false;                  // 13
    bool get_device_status = false;                  // 14
    bool get_factory_config = false;                 // 15
    std::optional<SensorConfig> set_sensor_config;   // 30
    std::optional<StreamControl> stream_control;     // 31
    std::optional<FactoryConfig> set_factory_config; // 32
    std::optional<OtaCommand> ota_command;           // 50
    std::optional<OtaData> ota_data;                 // 51
    bool operator==(const InsoleReq&) const = default;
};

void encode_insole_req(const InsoleReq& request, std::vector<uint8_t>& out);

// The insole's side of the link; the kit itself only sends requests, but simulated insoles read them.
Expected<InsoleReq, DecodeError> decode_insole_req(std::span<const uint8_t> payload);

}  // namespace zris
