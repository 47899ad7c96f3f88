/*
 * Keeps one byte buffer per device id, so each chunk is parsed together with a buffer that
 * persists between calls for that id. Both functions hold the same mutex, so feeding and
 * discarding never overlap for any device.
 */
#include "c/device_streams.h"

#include <mutex>
#include <string>
#include <vector>

#include "common/string_map.h"

namespace zris::c {

namespace {

struct DeviceStreams {
    std::mutex mutex;
    StringMap<std::vector<uint8_t>> buffers;
};

DeviceStreams& device_streams() {
    static DeviceStreams* streams = new DeviceStreams;  // never destroyed: detached threads feed it at exit
    return *streams;
}

}  // namespace

void parse_device_chunk(std::string_view device_id, std::span<const uint8_t> chunk, ParsedChunk& out) {
    DeviceStreams& streams = device_streams();
    std::lock_guard lock(streams.mutex);
    auto found = streams.buffers.find(device_id);
    // The first chunk for an id creates an empty buffer. The key is copied into a std::string
    // because the view need not outlive the call.
    if (found == streams.buffers.end()) found = streams.buffers.emplace(std::string(device_id), std::vector<uint8_t>{}).first;
    parse_chunk(found->second, chunk, out);
}

void discard_device_stream(std::string_view device_id) {
    DeviceStreams& streams = device_streams();
    std::lock_guard lock(streams.mutex);
    auto found = streams.buffers.find(device_id);
    // After a discard, the next chunk for that id starts again with an empty buffer.
    if (found != streams.buffers.end()) streams.buffers.erase(found);
}

}  // namespace zris::c
