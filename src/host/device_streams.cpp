#include "host/device_streams.h"

#include <mutex>
#include <string>
#include <vector>

#include "common/string_map.h"

namespace zris::host {

namespace {

struct DeviceStreams {
    std::mutex mutex;
    StringMap<std::vector<uint8_t>> buffers;
    uint64_t erasures = 0;  // map nodes stay put until erased, so this says when a cached one may be gone
};

DeviceStreams& device_streams() {
    static DeviceStreams* streams = new DeviceStreams;  // never destroyed: detached threads feed it at exit
    return *streams;
}

// The entry this thread used last: a host usually feeds one device many notifications in a row, and
// comparing the id with the cached key is cheaper than hashing it.
struct LastEntry {
    const std::string* key = nullptr;
    std::vector<uint8_t>* buffer = nullptr;
    uint64_t erasures = 0;
};

// Called with the table lock held.
std::vector<uint8_t>& buffer_for(DeviceStreams& streams, std::string_view device_id) {
    thread_local LastEntry last;
    if (last.key != nullptr && last.erasures == streams.erasures && *last.key == device_id) return *last.buffer;
    auto found = streams.buffers.find(device_id);
    if (found == streams.buffers.end()) found = streams.buffers.emplace(std::string(device_id), std::vector<uint8_t>{}).first;
    last = LastEntry{&found->first, &found->second, streams.erasures};
    return found->second;
}

}  // namespace

void parse_device_chunk(std::string_view device_id, std::span<const uint8_t> chunk, ParsedChunk& out) {
    DeviceStreams& streams = device_streams();
    std::lock_guard lock(streams.mutex);
    parse_chunk(buffer_for(streams, device_id), chunk, out);
}

void discard_device_stream(std::string_view device_id) {
    DeviceStreams& streams = device_streams();
    std::lock_guard lock(streams.mutex);
    auto found = streams.buffers.find(device_id);
    if (found == streams.buffers.end()) return;
    streams.buffers.erase(found);
    ++streams.erasures;
}

}  // namespace zris::host
