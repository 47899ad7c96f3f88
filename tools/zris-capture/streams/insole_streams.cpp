/*
 * Routes each ATT value to a per-stream buffer and runs the chunk parser over it. Parser events
 * are turned into sink calls, in stream order: decoded requests or responses, CRC mismatches,
 * overflows and dropped bytes. Dropped bytes from insole streams collect in `dropped_` and are
 * flushed before the next event or at the end of `push`. On other handles they are held back, up
 * to MAX_HELD_BACK, and released only once the handle proves to be the insole's. `sides_` supplies
 * each message's side. Leftover bytes of an evicted or closed insole stream are reported as
 * dropped.
 */
#include "streams/insole_streams.h"

#include <algorithm>
#include <variant>

#include "link/least_recent_table.h"
#include "protocol/sensor_values.h"

namespace zris::capture {

namespace {

// Firmware that fills only the raw pressure list still gets its pressure shown, as the
// StreamParser does by default.
void fill_pressure_from_raw(InsoleResp& message) {
    // Leaves messages without sensor data or pressure data untouched.
    if (!message.sensor_data || !message.sensor_data->pressure_data) return;
    PressureData& pressure = *message.sensor_data->pressure_data;
    pressure.pressure = pressure_or_raw(pressure);
}

// The buffer holds the start of a frame, its magic and more, not just a few bytes that might be.
bool starts_frame(const std::vector<uint8_t>& buffer) {
    // Only the whole magic counts; a buffer holding just a prefix of it does not mark the stream.
    return buffer.size() >= FRAME_MAGIC.size() && std::equal(FRAME_MAGIC.begin(), FRAME_MAGIC.end(), buffer.begin());
}

}  // namespace

void InsoleStreams::push(const AttValue& value, bool insole_handle, MessageSink& sink) {
    StreamKey key{value.place.connection_key(), value.handle, value.place.direction};
    // An evicted insole stream's partial frame is reported as dropped. It carries the current
    // value's offset and time, because the evicted stream has no place of its own.
    auto stream = touch_entry(streams_, key, MAX_STREAMS, ++values_seen_, [&](const StreamKey& oldest, const Stream& dropped) {
        if (!dropped.insole || dropped.buffer.empty()) return;
        LinkPlace oldest_place{value.place.offset, value.place.time_us, oldest.connection.controller,
                               oldest.connection.connection, oldest.direction};
        sink.on_dropped(MessagePlace{oldest_place, oldest.handle}, dropped.buffer);
    });
    // The flag is or-ed in, so once a stream is taken for the insole's it stays that way.
    stream->second.insole |= insole_handle;
    MessagePlace place{value.place, value.handle};
    parse_chunk(stream->second.buffer, value.value, parsed_);
    for (const ParserEvent& event : parsed_.events) handle_event(place, stream->second, event, sink);
    // Checked after the events: a buffer that now begins with the magic marks the stream as the
    // insole's before the frame completes.
    if (starts_frame(stream->second.buffer)) take_for_insole(stream->second);
    // Reports bytes dropped by the last events at this value's place.
    flush_dropped(place, sink);
}

// Erasing through the returned iterator keeps the loop valid while the streams of the connection
// are removed.
void InsoleStreams::close_connection(const LinkPlace& place, MessageSink& sink) {
    ConnectionKey connection = place.connection_key();
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (it->first.connection != connection) {
            ++it;
            continue;
        }
        if (it->second.insole && !it->second.buffer.empty()) {
            LinkPlace stream_place = place;
            stream_place.direction = it->first.direction;
            sink.on_dropped(MessagePlace{stream_place, it->first.handle}, it->second.buffer);
        }
        it = streams_.erase(it);
    }
    sides_.ended(connection);
}

void InsoleStreams::handle_event(const MessagePlace& place, Stream& stream, const ParserEvent& event, MessageSink& sink) {
    // Held-back bytes are capped in total. For example, with 10 bytes of room left and 30 dropped,
    // only the first 10 are kept and the rest are discarded.
    if (const auto* dropped = std::get_if<ParserEvent::DroppedBytes>(&event.value)) {
        if (stream.insole) {
            dropped_.insert(dropped_.end(), dropped->bytes.begin(), dropped->bytes.end());
        } else {
            auto kept = dropped->bytes.first(std::min(dropped->bytes.size(), MAX_HELD_BACK - stream.held_back.size()));
            stream.held_back.insert(stream.held_back.end(), kept.begin(), kept.end());
        }
        return;
    }
    // A frame or a CRC mismatch proves the handle is the insole's. The held-back bytes move into
    // `dropped_` so the flush below reports them before the frame.
    if (std::holds_alternative<ParserEvent::Frame>(event.value) || std::holds_alternative<ParserEvent::CrcMismatch>(event.value)) {
        take_for_insole(stream);
    }
    flush_dropped(place, sink);  // keeps dropped runs in stream order with the frames around them
    if (const auto* frame = std::get_if<ParserEvent::Frame>(&event.value)) {
        decode(place, frame->payload, sink);
    } else if (const auto* mismatch = std::get_if<ParserEvent::CrcMismatch>(&event.value)) {
        sink.on_crc_mismatch(place, *mismatch);
    } else if (const auto* overflow = std::get_if<ParserEvent::BufferOverflow>(&event.value)) {
        sink.on_overflow(place, *overflow);
    }
}

// `place` is taken by value so its side can be set. Requests only read the side, while responses
// may change it through `learn`; undecodable payloads leave the sides untouched.
void InsoleStreams::decode(MessagePlace place, std::span<const uint8_t> payload, MessageSink& sink) {
    if (place.link.direction == Direction::HostToInsole) {
        auto request = decode_insole_req(payload);
        if (request) {
            place.side = sides_.side_of(place.link.connection_key());
            sink.on_request(place, *request, payload);
        } else {
            sink.on_undecodable(place, payload, request.error());
        }
        return;
    }
    auto response = decode_insole_resp(payload);
    if (!response) {
        sink.on_undecodable(place, payload, response.error());
        return;
    }
    fill_pressure_from_raw(*response);
    place.side = sides_.learn(place.link.connection_key(), *response);
    sink.on_response(place, *response, payload);
}

// Assigning `{}` empties the held-back buffer, which is no longer needed once the handle is known.
void InsoleStreams::take_for_insole(Stream& stream) {
    if (stream.insole) return;
    stream.insole = true;
    // What the handle held back was the insole's after all, and comes before the frame.
    dropped_.insert(dropped_.end(), stream.held_back.begin(), stream.held_back.end());
    stream.held_back = {};
}

void InsoleStreams::flush_dropped(const MessagePlace& place, MessageSink& sink) {
    if (dropped_.empty()) return;
    sink.on_dropped(place, dropped_);
    dropped_.clear();
}

}  // namespace zris::capture
