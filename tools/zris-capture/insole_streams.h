#pragma once
// One stream parser per (connection, ATT handle, direction), so that interleaved insoles and
// frames chunked over several ATT values come out right. Values travelling to the insole are
// requests, values coming from it responses.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "att_extractor.h"
#include "connection_key.h"
#include "message_sink.h"
#include "protocol/parser/parse_chunk.h"

namespace zris::capture {

struct StreamKey {
    ConnectionKey connection;
    uint16_t handle;
    Direction direction;
    bool operator==(const StreamKey&) const = default;
};
struct StreamKeyHash {
    size_t operator()(const StreamKey& key) const {
        return ConnectionKeyHash{}(key.connection) ^ (size_t{key.handle} << 1 | static_cast<size_t>(key.direction));
    }
};

class InsoleStreams {
public:
    void push(const AttValue& value, MessageSink& sink);
    // Ends every stream of the connection; what they held is reported as dropped.
    void close_connection(const LinkPlace& place, MessageSink& sink);

    // Each stream buffers at most one frame; their number is bounded against hostile captures.
    // Connections that end unseen never close their streams, so once the table is full the
    // stream that had a value least recently makes room for a new one.
    static constexpr size_t MAX_STREAMS = 1024;

private:
    void handle_event(const MessagePlace& place, const ParserEvent& event, MessageSink& sink);
    void decode(const MessagePlace& place, std::span<const uint8_t> payload, MessageSink& sink);
    void flush_dropped(const MessagePlace& place, MessageSink& sink);

    struct Stream {
        std::vector<uint8_t> buffer;
        uint64_t last_touched = 0;  // the count of values when the stream last had one
    };

    std::unordered_map<StreamKey, Stream, StreamKeyHash> streams_;
    uint64_t values_seen_ = 0;
    ParsedChunk parsed_;
    std::vector<uint8_t> dropped_;
};

}  // namespace zris::capture
