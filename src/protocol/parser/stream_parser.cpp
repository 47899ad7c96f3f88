#include "protocol/parser/stream_parser.h"

#include "protocol/insole_resp.h"
#include "protocol/parser/sequence_tracking.h"
#include "protocol/sensor_values.h"

namespace zris {

Expected<std::reference_wrapper<const json::JsonTexts>, std::string> StreamParser::push(
    std::span<const uint8_t> chunk) {
    if (texts_delivered_) texts_.clear();
    failure_.reset();
    // Bytes a failed push left behind come first; after a normal push this finds only a prefix.
    parse_buffered(buffer_, *this);
    if (auto overflow = append_chunk(buffer_, chunk)) {
        stats_.buffer_overflows += 1;
    } else if (!failure_) {
        parse_buffered(buffer_, *this);
    }
    texts_delivered_ = !failure_;
    if (failure_) return unexpected(std::move(*failure_));
    return std::cref(texts_);
}

void StreamParser::reset() {
    buffer_ = std::vector<uint8_t>();
    texts_.release();
    texts_delivered_ = true;
    stats_ = ParserStats{};
}

bool StreamParser::take(const ParserEvent& event) {
    if (auto* frame = std::get_if<ParserEvent::Frame>(&event.value)) {
        stats_.frames_received += 1;
        decode_and_render(frame->payload);
    } else if (auto* mismatch = std::get_if<ParserEvent::CrcMismatch>(&event.value)) {
        log_crc_mismatch(*mismatch);
        stats_.crc_errors += 1;
        if (!strict_crc_) {
            stats_.frames_received += 1;
            decode_and_render(mismatch->payload);
        }
    } else if (auto* dropped = std::get_if<ParserEvent::DroppedBytes>(&event.value)) {
        stats_.dropped_bytes += dropped->bytes.size();
    } else {
        stats_.buffer_overflows += 1;
    }
    return !failure_;
}

void StreamParser::decode_and_render(std::span<const uint8_t> payload) {
    auto message = decode_insole_resp(payload);
    if (!message) {
        stats_.protobuf_errors += 1;
        failure_ = message.error().message();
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
    if (!text) failure_ = text.error().message();
}

}  // namespace zris
