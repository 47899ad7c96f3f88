#include "protocol/parser/sequence_tracking.h"

#include "common/logging.h"

namespace zris {

using logging::Level;

void track_stream_sequence(ParserStats& stats, uint32_t seq) {
    if (stats.last_seq) {
        uint32_t prev = *stats.last_seq;
        uint32_t diff = sequence_diff(prev, seq);
        if (diff != 1) {
            stats.sequence_discontinuities += 1;
            if (diff >= 2 && diff <= MAX_COUNTED_GAP) stats.packets_lost += diff - 1;
            logging::log(Level::Warn, logging::TARGET_PYTHON, "[ro_zirazi_dor] Python Insole SeqNum not continuous: ",
                         prev, " -> ", seq, " (diff ", diff, ")");
        }
    }
    stats.last_seq = seq;
}

void track_device_sequence(std::string_view device_id, std::optional<uint32_t>& last_seq, uint32_t seq) {
    if (last_seq) {
        uint32_t prev = *last_seq;
        uint32_t diff = sequence_diff(prev, seq);
        if (diff != 1) {
            uint32_t lost = diff - 1;
            logging::log(Level::Warn, logging::TARGET_C, "\u26A0\uFE0F  Insole SeqNum not continuous for ", device_id,
                         ": ", prev, " -> ", seq, " (lost ", lost, ")");
        }
    }
    last_seq = seq;
}

}  // namespace zris
