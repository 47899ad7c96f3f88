/*
 * Drives one insole stream. Each push runs the chunk through parse_chunk and logs every CRC
 * mismatch of the chunk first. It then counts each event and decodes frame payloads into JSON
 * texts. Decoding may fill the pressure list from raw values, and tracks seq_num through the
 * shared stats, calling the gap callback. Only the first decode or render failure is kept.
 */
#include "protocol/parser/stream_parser.h"

#include <utility>

#include "protocol/insole_resp.h"
#include "protocol/parser/sequence_tracking.h"
#include "protocol/sensor_values.h"

namespace zris {

StreamParser::Pushed StreamParser::push(std::span<const uint8_t> chunk) {
    // Per-push outputs start empty, so Pushed describes only this chunk.
    texts_.clear();
    failure_.reset();
    parse_chunk(buffer_, chunk, parsed_);
    for (const ParserEvent& event : parsed_.events) {
        if (auto* mismatch = std::get_if<ParserEvent::CrcMismatch>(&event.value)) log_crc_mismatch(*mismatch);
    }
    for (const ParserEvent& event : parsed_.events) take(event);
    return {texts_, failure_};
}

void StreamParser::reset() {
    // Fresh objects are assigned rather than cleared, so their capacity is released.
    buffer_ = std::vector<uint8_t>();
    parsed_ = ParsedChunk();
    texts_.release();
    failure_.reset();
    stats_ = ParserStats{};
}

void StreamParser::take(const ParserEvent& event) {
    if (auto* frame = std::get_if<ParserEvent::Frame>(&event.value)) {
        stats_.frames_received += 1;
        decode_and_render(frame->payload);
    } else if (auto* mismatch = std::get_if<ParserEvent::CrcMismatch>(&event.value)) {
        stats_.crc_errors += 1;
        // Unless strict, a bad-CRC payload is still decoded and counted as received, so one frame
        // can raise both counters.
        if (!strict_crc_) {
            stats_.frames_received += 1;
            decode_and_render(mismatch->payload);
        }
    } else if (auto* dropped = std::get_if<ParserEvent::DroppedBytes>(&event.value)) {
        stats_.dropped_bytes += dropped->bytes.size();
    } else {
        // The only remaining alternative is BufferOverflow.
        stats_.buffer_overflows += 1;
    }
}

void StreamParser::decode_and_render(std::span<const uint8_t> payload) {
    auto message = decode_insole_resp(payload);
    if (!message) {
        stats_.protobuf_errors += 1;
        fail(message.error().message());
        return;
    }
    if (SensorData* sensor = message->sensor_data ? &*message->sensor_data : nullptr) {
        if (legacy_pressure_fallback_ && sensor->pressure_data) {
            sensor->pressure_data->pressure = pressure_or_raw(*sensor->pressure_data);
        }
        auto gap = track_stream_sequence(stats_, sensor->seq_num);
        if (gap && report_gap_ != nullptr) report_gap_(*gap);
    }
    auto text = texts_.append(*message);
    // A render failure is recorded but not fatal; later frames of the push are still rendered.
    if (!text) fail(text.error().message());
}

// Only the first failure is kept: however many frames fail, the push holds one text.
void StreamParser::fail(std::string text) {
    if (!failure_) failure_ = std::move(text);
}

}  // namespace zris
