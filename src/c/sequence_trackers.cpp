/*
 * Keeps the last sensor sequence number per device id under one mutex, and hands each new number
 * to track_device_sequence together with that stored value.
 */
#include "c/sequence_trackers.h"

#include <mutex>
#include <optional>
#include <string>

#include "common/string_map.h"
#include "protocol/parser/sequence_tracking.h"

namespace zris::c {

namespace {

struct SequenceTrackers {
    std::mutex mutex;
    StringMap<std::optional<uint32_t>> last_seq;
};

SequenceTrackers& sequence_trackers() {
    static SequenceTrackers* trackers = new SequenceTrackers;  // never destroyed: detached threads use it at exit
    return *trackers;
}

}  // namespace

void track_sensor_sequence(std::string_view device_id, uint32_t seq) {
    SequenceTrackers& trackers = sequence_trackers();
    std::lock_guard lock(trackers.mutex);
    auto found = trackers.last_seq.find(device_id);
    // An id seen for the first time starts with no previous number, so its first sequence has
    // nothing earlier to compare against.
    if (found == trackers.last_seq.end()) found = trackers.last_seq.emplace(std::string(device_id), std::nullopt).first;
    track_device_sequence(device_id, found->second, seq);
}

}  // namespace zris::c
