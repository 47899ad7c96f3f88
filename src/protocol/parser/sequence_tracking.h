#pragma once
// Watching the seq_num of sensor data for gaps. Arithmetic is modulo 2^32, so 4294967295 followed
// by 0 is continuous. The tracker only reports a gap; each user logs it in its own words.

#include <cstdint>
#include <optional>

#include "protocol/parser/parser_stats.h"

namespace zris {

// Jumps larger than this are taken for a restart rather than counted as lost packets.
inline constexpr uint32_t MAX_COUNTED_GAP = 1000;

// A seq_num that is not the previous one + 1.
struct SequenceGap {
    uint32_t previous;
    uint32_t current;
    uint32_t diff;  // current - previous modulo 2^32: never 1 here

    // Packets taken as lost: diff - 1 for a forward jump of at most MAX_COUNTED_GAP, else 0.
    uint32_t packets_lost() const { return diff >= 2 && diff <= MAX_COUNTED_GAP ? diff - 1 : 0; }

    bool operator==(const SequenceGap&) const = default;
};

// Records `seq` in `last_seq` and returns the gap against the value it held, if any.
std::optional<SequenceGap> track_sequence(std::optional<uint32_t>& last_seq, uint32_t seq);

// As track_sequence on stats.last_seq, also counting the discontinuity and the lost packets.
std::optional<SequenceGap> track_stream_sequence(ParserStats& stats, uint32_t seq);

}  // namespace zris
