#include "host/device_streams.h"

#include <mutex>

#include "common/immortal.h"
#include "common/string_map.h"
#include "host/stream_buffer.h"

namespace zris::host {

namespace {

struct DeviceStream {
    StreamBuffer buffer;
    // A chunk shorter than this only extends the frame at the front: parsing it would find nothing.
    size_t quiet = 0;
};

struct DeviceStreams {
    // A waiter sleeps, so a preempted holder gets its processor back.
    std::mutex lock;
    LastUsedStringMap<DeviceStream> streams;
};

DeviceStreams& device_streams() {
    return immortal<DeviceStreams>();
}

// While the bytes still missing from the frame at the front are unknown: appends `chunk` when it
// completes that frame's header but not the frame, and otherwise leaves the stream as it was.
[[gnu::noinline]] bool extend_unmeasured_frame(DeviceStream& stream, std::span<const uint8_t> chunk) noexcept {
    if (overflow_of(stream.buffer.size(), chunk.size())) return false;
    size_t size_before = stream.buffer.size();
    stream.buffer.append_within_capacity(chunk);
    stream.quiet = quiet_bytes(stream.buffer.bytes());
    if (stream.quiet != 0) return true;
    stream.buffer.truncate(size_before);
    return false;
}

// Appends `chunk` when the frame at the front stays incomplete, so that parsing would find nothing.
// Otherwise, or when the buffer would have to grow, leaves the stream as it was.
[[gnu::always_inline]] inline bool extend_incomplete_frame(DeviceStream& stream,
                                                           std::span<const uint8_t> chunk) noexcept {
    if (chunk.size() > stream.buffer.spare()) return false;
    if (chunk.size() < stream.quiet) {
        stream.buffer.append_within_capacity(chunk);
        stream.quiet -= chunk.size();
        return true;
    }
    // A chunk as long as the bytes still missing completes the frame, or overflows the buffer.
    return stream.quiet == 0 && extend_unmeasured_frame(stream, chunk);
}

bool parse_stream(DeviceStream& stream, std::span<const uint8_t> chunk, ParsedChunk& out) {
    if (auto overflow = overflow_of(stream.buffer.size(), chunk.size())) {
        out.consumed.clear();
        out.events.assign(1, {*overflow});
        stream.buffer.clear();
        stream.quiet = 0;
        return true;
    }
    size_t size_before = stream.buffer.size();
    stream.buffer.append(chunk);
    try {
        stream.buffer.erase_front(collect_events(stream.buffer.bytes(), out));
    } catch (...) {
        stream.buffer.truncate(size_before);  // the notification is lost, the stream as it was
        throw;
    }
    stream.quiet = quiet_bytes(stream.buffer.bytes());
    return !out.events.empty();
}

}  // namespace

bool extend_pending_frame(std::string_view device_id, std::span<const uint8_t> chunk) noexcept {
    DeviceStreams& streams = device_streams();
    std::lock_guard lock(streams.lock);
    DeviceStream* stream = streams.streams.find(device_id);
    return stream != nullptr && extend_incomplete_frame(*stream, chunk);
}

bool parse_device_chunk(std::string_view device_id, std::span<const uint8_t> chunk, ParsedChunk& out) {
    DeviceStreams& streams = device_streams();
    std::lock_guard lock(streams.lock);
    DeviceStream& stream = streams.streams.find_or_create(device_id);
    if (extend_incomplete_frame(stream, chunk)) return false;
    return parse_stream(stream, chunk, out);
}

void discard_device_stream(std::string_view device_id) {
    DeviceStreams& streams = device_streams();
    std::lock_guard lock(streams.lock);
    streams.streams.erase(device_id);
}

}  // namespace zris::host
