#pragma once
// The receive path both faces feed: one notification's bytes for a device go through that device's
// stream parser under the stream lock; each complete frame is then decoded and dispatched to the
// callback slots on the caller's thread, with no kit lock held.

#include <cstdint>
#include <span>
#include <string_view>

namespace zris::host {

// `device_id` is valid UTF-8 (the faces check it). A face may first offer the chunk to
// extend_pending_frame (device_streams.h), which takes most notifications of a known device at
// less cost and needs no check of the id. An empty chunk still creates the device's buffer.
// Frames of one device are delivered in order when one thread feeds that device. A call that runs
// out of memory loses the notification and throws nothing. Not noexcept all the same: a callback
// may end its thread (pthread_exit), which unwinds the stack through here.
void receive(std::string_view device_id, std::span<const uint8_t> chunk);

// Forgets the device's stream buffer and any partial frame in it; its sequence tracker and any
// running update are left alone.
void disconnect(std::string_view device_id);

}  // namespace zris::host
