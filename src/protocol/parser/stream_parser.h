#pragma once
// One insole's received bytes in, one JSON text per decoded response out, with receive
// statistics; each seq_num gap is reported to the owner, who logs it in its own words. Each parser
// owns its buffer, counters and sequence tracking and touches no other state; the owner serialises
// calls.
//
// A frame that does not decode, or names an enum value without a name, fails its push with the
// error's text, and nothing else is lost: the texts rendered before it are returned first by the
// next push, and the bytes after it stay buffered for the next push to parse and count.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/expected.h"
#include "protocol/json/json_texts.h"
#include "protocol/parser/parse_chunk.h"
#include "protocol/parser/parser_stats.h"
#include "protocol/parser/sequence_tracking.h"

namespace zris {

class StreamParser final : private ParserEventSink {
public:
    // Told of each seq_num gap as it is counted.
    using GapReport = void (*)(const SequenceGap& gap);

    // strict_crc: drop frames with a bad CRC instead of decoding them.
    // legacy_pressure_fallback: fill an empty pressure list from the raw pressure list.
    StreamParser(bool strict_crc, bool legacy_pressure_fallback, GapReport report_gap = nullptr)
        : strict_crc_(strict_crc), legacy_pressure_fallback_(legacy_pressure_fallback), report_gap_(report_gap) {}

    // Feeds one chunk. The texts stay valid until the next call on this parser.
    Expected<std::reference_wrapper<const json::JsonTexts>, std::string> push(std::span<const uint8_t> chunk);

    const ParserStats& stats() const { return stats_; }
    size_t buffered_len() const { return buffer_.size(); }

    // Counters to 0 and last_seq forgotten; the buffer stays.
    void reset_stats() { stats_ = ParserStats{}; }
    // Back to the state after construction: buffer and held-back texts released, counters reset.
    void reset();

private:
    bool take(const ParserEvent& event) override;
    void decode_and_render(std::span<const uint8_t> payload);

    bool strict_crc_;
    bool legacy_pressure_fallback_;
    GapReport report_gap_;
    std::vector<uint8_t> buffer_;
    ParserStats stats_;
    json::JsonTexts texts_;
    bool texts_delivered_ = true;         // false while a failed push holds texts back
    std::optional<std::string> failure_;  // the error that stopped the current push
};

}  // namespace zris
