/*
 * Checks seq_num continuity: each new value replaces the stored one, and the stream variant adds
 * any gap to the ParserStats counters.
 */
#include "protocol/parser/sequence_tracking.h"

namespace zris {

std::optional<SequenceGap> track_sequence(std::optional<uint32_t>& last_seq, uint32_t seq) {
    std::optional<uint32_t> previous = last_seq;
    last_seq = seq;
    if (!previous) return std::nullopt;
    // Unsigned wrap: previous 5 then seq 3 gives diff 4294967294, which counts no lost packets.
    uint32_t diff = seq - *previous;
    if (diff == 1) return std::nullopt;
    return SequenceGap{*previous, seq, diff};
}

std::optional<SequenceGap> track_stream_sequence(ParserStats& stats, uint32_t seq) {
    auto gap = track_sequence(stats.last_seq, seq);
    if (gap) {
        stats.sequence_discontinuities += 1;
        stats.packets_lost += gap->packets_lost();
    }
    return gap;
}

}  // namespace zris
