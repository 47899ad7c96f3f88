#pragma once
// One stream parser per (connection, ATT handle, direction), so that interleaved insoles and
// frames chunked over several ATT values come out right. Values travelling to the insole are
// requests, values coming from it responses.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "att_extractor.h"
#include "message_sink.h"
#include "protocol/parser/parse_chunk.h"

namespace zris::capture {

// One stream: controller and connection, then ATT handle and direction.
struct StreamKey {
    uint64_t connection;
    uint32_t handle_and_direction;
    bool operator==(const StreamKey&) const = default;
};
struct StreamKeyHash {
    size_t operator()(const StreamKey& key) const {
        return std::hash<uint64_t>{}(key.connection * 0x9E3779B97F4A7C15u ^ key.handle_and_direction);
    }
};

class InsoleStreams {
public:
    void push(const AttValue& value, MessageSink& sink);
    // Ends every stream of the connection; what they held is reported as dropped.
    void close_connection(const LinkPlace& place, MessageSink& sink);

    // Each stream buffers at most one frame; their number is bounded against hostile captures.
    static constexpr size_t MAX_STREAMS = 1024;

private:
    void handle_event(const MessagePlace& place, const ParserEvent& event, MessageSink& sink);
    void decode(const MessagePlace& place, std::span<const uint8_t> payload, MessageSink& sink);
    void flush_dropped(const MessagePlace& place, MessageSink& sink);

    std::unordered_map<StreamKey, std::vector<uint8_t>, StreamKeyHash> buffers_;
    ParsedChunk parsed_;
    std::vector<uint8_t> dropped_;
};

}  // namespace zris::capture
