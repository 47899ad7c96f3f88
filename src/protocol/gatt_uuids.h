#pragma once
// The insole's GATT service and its two characteristics: the host writes requests to TX and
// subscribes to notifications on RX.

#include <string_view>

namespace zris {

inline constexpr std::string_view INSOLE_SERVICE_UUID = "9c3f7e15-0001-ae21-bf63-0242ac130002";
inline constexpr std::string_view INSOLE_TX_UUID = "9c3f7e15-0002-ae21-bf63-0242ac130002";
inline constexpr std::string_view INSOLE_RX_UUID = "9c3f7e15-0003-ae21-bf63-0242ac130002";

}  // namespace zris
