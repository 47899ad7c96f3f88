#pragma once
// Watching the seq_num of sensor data for gaps. Arithmetic is modulo 2^32, so 4294967295 followed
// by 0 is continuous. The StreamParser counts gaps; the C receive path only logs them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/parser/parser_stats.h"

namespace zris {

// seq - prev modulo 2^32: 1 means continuous.
constexpr uint32_t sequence_diff(uint32_t prev, uint32_t seq) { return seq - prev; }

// Jumps larger than this are taken for a restart rather than counted as lost packets.
inline constexpr uint32_t MAX_COUNTED_GAP = 1000;

// StreamParser flavour: counts and logs a gap against stats.last_seq, then records `seq`.
void track_stream_sequence(ParserStats& stats, uint32_t seq);

// C receive-path flavour: logs a gap against `last_seq` for the device, then records `seq`.
void track_device_sequence(std::string_view device_id, std::optional<uint32_t>& last_seq, uint32_t seq);

}  // namespace zris
