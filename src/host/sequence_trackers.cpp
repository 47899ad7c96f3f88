#include "host/sequence_trackers.h"

#include <mutex>
#include <optional>
#include <string>

#include "common/immortal.h"
#include "common/logging.h"
#include "common/string_map.h"
#include "host/log_target.h"
#include "protocol/parser/sequence_tracking.h"

namespace zris::host {

namespace {

struct SequenceTrackers {
    std::mutex lock;
    LastUsedStringMap<std::optional<uint32_t>> last_seq;  // entries are never erased
};

SequenceTrackers& sequence_trackers() {
    return immortal<SequenceTrackers>();
}

}  // namespace

void track_sensor_sequence(std::string_view device_id, uint32_t seq) {
    SequenceTrackers& trackers = sequence_trackers();
    std::optional<SequenceGap> gap;
    {
        std::lock_guard lock(trackers.lock);
        gap = track_sequence(trackers.last_seq.find_or_create(device_id), seq);
    }
    if (!gap) return;
    // The count wraps for a repeated or backward number: that is what this line has always said.
    uint32_t lost = gap->diff - 1;
    logging::log(logging::Level::Warn, TARGET_C, "\u26A0\uFE0F  Insole SeqNum not continuous for ", device_id, ": ",
                 gap->previous, " -> ", gap->current, " (lost ", lost, ")");
}

}  // namespace zris::host
