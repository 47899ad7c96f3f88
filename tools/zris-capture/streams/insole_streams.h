#pragma once
// One stream parser per (connection, ATT handle, direction), so that interleaved insoles and
// frames chunked over several ATT values come out right. Values travelling to the insole are
// requests, values coming from it responses. A handle not known to be the insole's is taken for
// one once it carries a frame or the start of one: until then, bytes that are no frame are the
// GATT traffic of the stacks, held back rather than reported as dropped.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "link/att_extractor.h"
#include "link/connection_key.h"
#include "streams/connection_sides.h"
#include "streams/message_sink.h"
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
    // `insole_handle`: the value is on a handle that discovery showed to be the insole's.
    void push(const AttValue& value, bool insole_handle, MessageSink& sink);
    // Ends every stream of the connection; what the insole's streams held is reported as dropped.
    void close_connection(const LinkPlace& place, MessageSink& sink);
    // The side of each connection, which names that of samples that do not name it.
    ConnectionSides& sides() { return sides_; }

    // Each stream buffers at most one frame; their number is bounded against hostile captures.
    // Connections that end unseen never close their streams, so once the table is full the
    // stream that had a value least recently makes room for a new one.
    static constexpr size_t MAX_STREAMS = 1024;
    // Bytes held back on a handle not yet known to be the insole's: as many as one frame holds.
    static constexpr size_t MAX_HELD_BACK = MAX_BUFFER_LEN;

private:
    struct Stream {
        std::vector<uint8_t> buffer;
        bool insole = false;             // discovered, or has carried a frame or its start
        std::vector<uint8_t> held_back;  // dropped bytes, until the handle carries a frame
        uint64_t last_touched = 0;       // the count of values when the stream last had one
    };

    void handle_event(const MessagePlace& place, Stream& stream, const ParserEvent& event, MessageSink& sink);
    void decode(MessagePlace place, std::span<const uint8_t> payload, MessageSink& sink);
    void flush_dropped(const MessagePlace& place, MessageSink& sink);
    void take_for_insole(Stream& stream);

    std::unordered_map<StreamKey, Stream, StreamKeyHash> streams_;
    uint64_t values_seen_ = 0;
    ParsedChunk parsed_;
    std::vector<uint8_t> dropped_;
    ConnectionSides sides_;
};

}  // namespace zris::capture
