#pragma once
// The whole way from capture bytes to decoded messages: records, ACL reassembly, ATT values,
// stream parsers, protocol messages. Streaming: memory does not grow with the capture.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/byte_source.h"
#include "formats/capture_error.h"
#include "link/link_layer_tracker.h"
#include "streams/message_sink.h"
#include "formats/open_capture.h"

namespace zris::capture {

struct CaptureOutcome {
    std::optional<std::string> format;  // its name; absent when the header was not recognised
    uint64_t records = 0;
    uint64_t records_without_hci = 0;  // of other link types, logs and notes: skipped
    LinkLayerCounts link_layer;        // of captures sniffed over the air
    std::vector<LinkLayerConnection> link_layer_connections;  // the first ones set up
    std::optional<CaptureError> error;    // why reading stopped early, if it did
};

// Called now and then with the number of bytes read so far.
using ProgressCallback = std::function<void(uint64_t bytes_read)>;

// Hands every decoded message to `sink` in capture order. Reading stops at the first record that
// cannot be read (a truncated last record, say); everything before it has been delivered.
CaptureOutcome decode_capture(ByteSource& source, MessageSink& sink, const ProgressCallback& progress = {});

}  // namespace zris::capture
