#pragma once
// The receive path both faces feed: one notification's bytes for a device go through that device's
// stream parser under the stream lock; each complete frame is then decoded and dispatched to the
// callback slots on the caller's thread, with no kit lock held.

#include <cstdint>
#include <span>
#include <string_view>

#include "host/device_streams.h"
#include "host/status.h"

namespace zris::host {

// The rest of receive, for a chunk its fast path did not take.
Status receive_beyond_pending_frame(std::string_view device_id, std::span<const uint8_t> chunk);

// Feeds one notification. Most notifications of a known device only extend the frame still
// incomplete and cost one lock, one lookup and one copy; only a device id that starts a stream is
// checked, so an id that is not valid UTF-8 gets Status::InvalidDeviceId and nothing is done.
// An empty chunk still creates the device's buffer. Frames of one device are delivered in order
// when one thread feeds that device. A call that runs out of memory loses the notification and
// throws nothing. Not noexcept all the same: a callback may end its thread (pthread_exit), which
// unwinds the stack through here. Inline, so that the common case costs the face one call.
inline Status receive(std::string_view device_id, std::span<const uint8_t> chunk) {
    // A known device's id was checked when its stream was made.
    if (extend_pending_frame(device_id, chunk)) return Status::Ok;
    return receive_beyond_pending_frame(device_id, chunk);
}

// Forgets the device's stream buffer and any partial frame in it; its sequence tracker and any
// running update are left alone.
void disconnect(std::string_view device_id);

}  // namespace zris::host
