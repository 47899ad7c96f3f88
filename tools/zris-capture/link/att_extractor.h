#pragma once
// From HCI packets to the values that ATT carries: ACL fragments are put back together into
// L2CAP frames per connection and direction, and on the ATT channel (CID 4) notifications,
// indications, write requests and write commands hand on their handle and value. A long write
// (prepared writes, then an execute) hands on its parts in order when it is executed.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/capture_record.h"
#include "link/connection_key.h"

namespace zris::capture {

enum AttOpcode : uint8_t {
    ATT_WRITE_REQUEST = 0x12,
    ATT_PREPARE_WRITE_REQUEST = 0x16,
    ATT_EXECUTE_WRITE_REQUEST = 0x18,
    ATT_NOTIFICATION = 0x1B,
    ATT_INDICATION = 0x1D,
    ATT_WRITE_COMMAND = 0x52,
};

// Where on the link something was seen.
struct LinkPlace {
    uint64_t offset = 0;  // of the capture record that completed it
    int64_t time_us = 0;  // capture time of that record
    ControllerIndex controller;
    uint32_t connection = 0;  // ACL connection handle, or the access address of a link-layer capture
    Direction direction = Direction::HostToInsole;

    ConnectionKey connection_key() const { return ConnectionKey{controller, connection}; }
};

struct AttValue {
    LinkPlace place;
    uint8_t opcode = 0;
    uint16_t handle = 0;
    std::span<const uint8_t> value;  // valid during the call only
};

class AttSink {
public:
    virtual ~AttSink() = default;
    virtual void on_att_value(const AttValue& value) = 0;
    // Something on the link that could not be made sense of (lost fragments and the like).
    virtual void on_link_problem(const LinkPlace& place, std::string_view problem) = 0;
    // The connection is gone; its handle may come back for a new one.
    virtual void on_disconnection(const LinkPlace&) {}
    // Any other ATT PDU, opcode first (discovery requests and responses, reads and the like).
    virtual void on_att_pdu(const LinkPlace&, std::span<const uint8_t>) {}
    // An advertising-channel PDU caught over the air, header first, its CRC checked.
    virtual void on_advertising_pdu(const LinkPlace&, std::span<const uint8_t>) {}
};

class AttExtractor {
public:
    // An HCI packet: ACL data, or an event that ends a connection.
    void push(const CaptureRecord& record, AttSink& sink);
    // A piece of an L2CAP frame from elsewhere (link-layer data PDUs): the first of a frame, or
    // one that goes on with it.
    void push_fragment(const LinkPlace& place, bool starts_frame, std::span<const uint8_t> data, AttSink& sink);
    // The connection is gone: what it left unfinished is dropped.
    void end_connection(const LinkPlace& place, AttSink& sink);

    // Unfinished L2CAP frames are bounded in number so a hostile capture cannot pile them up. A
    // connection that ends unseen (its Disconnection Complete not captured) never finishes its
    // frame, so once the table is full the frame touched least recently makes room for a new one.
    static constexpr size_t MAX_PENDING_FRAMES = 256;
    // Queued parts of long writes, per connection and direction; an attribute value holds at most
    // 512 bytes. Parts are counted too, since empty ones add no bytes; queues are bounded in
    // number like the unfinished frames, and make room for a new one the same way.
    static constexpr size_t MAX_PREPARED_BYTES = 4096;
    static constexpr size_t MAX_PREPARED_PARTS = 256;
    static constexpr size_t MAX_PREPARED_QUEUES = MAX_PENDING_FRAMES;

private:
    struct Pending {
        std::vector<uint8_t> bytes;
        uint64_t last_touched = 0;  // the extractor's fragment count when bytes last came
    };
    // L2CAP frames and long writes are put together per connection and direction.
    struct DirectedConnection {
        ConnectionKey connection;
        Direction direction;
        bool operator==(const DirectedConnection&) const = default;
    };
    struct DirectedConnectionHash {
        size_t operator()(const DirectedConnection& key) const {
            return ConnectionKeyHash{}(key.connection) ^ static_cast<size_t>(key.direction);
        }
    };
    static DirectedConnection directed(const LinkPlace& place) { return {place.connection_key(), place.direction}; }
    // Where `key` is on the link, at the record being read now.
    static LinkPlace place_of(const LinkPlace& now, const DirectedConnection& key) {
        return {now.offset, now.time_us, key.connection.controller, key.connection.connection, key.direction};
    }

    void start_frame(const LinkPlace& place, const DirectedConnection& key, std::span<const uint8_t> data, AttSink& sink);
    void continue_frame(const LinkPlace& place, const DirectedConnection& key, std::span<const uint8_t> data, AttSink& sink);
    void complete_frame(const LinkPlace& place, std::span<const uint8_t> frame, AttSink& sink);
    void handle_event(const CaptureRecord& record, AttSink& sink);
    void prepare_write(const LinkPlace& place, std::span<const uint8_t> pdu, AttSink& sink);
    void execute_write(const LinkPlace& place, std::span<const uint8_t> pdu, AttSink& sink);

    struct PreparedPart {
        uint16_t handle;
        std::vector<uint8_t> value;
    };
    struct PreparedWrite {
        std::vector<PreparedPart> parts;
        size_t bytes = 0;
        uint64_t last_touched = 0;  // the extractor's fragment count when a part last came
    };

    std::unordered_map<DirectedConnection, Pending, DirectedConnectionHash> pending_;
    std::unordered_map<DirectedConnection, PreparedWrite, DirectedConnectionHash> prepared_;
    // Counted rather than timed: capture time in a hostile file can go backwards.
    uint64_t fragments_seen_ = 0;
};

}  // namespace zris::capture
