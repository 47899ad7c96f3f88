#pragma once
// One insole's received bytes in, one JSON text per decoded response out, with receive
// statistics; each seq_num gap is reported to the owner, who logs it in its own words. Each parser
// owns its buffer, counters and sequence tracking and touches no other state; the owner serialises
// calls.
//
// Every push parses every complete frame of its buffer and counts every frame. A frame that does
// not decode, or names an enum value without a name, does not stop it: the push renders the frames
// around it and reports the first such failure next to the texts. Nothing is held back for the next
// push; only the bytes of a trailing incomplete frame stay buffered, so memory stays bounded
// whatever arrives.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/json/json_texts.h"
#include "protocol/parser/parse_chunk.h"
#include "protocol/parser/parser_stats.h"
#include "protocol/parser/sequence_tracking.h"

namespace zris {

class StreamParser final {
public:
    // Told of each seq_num gap as it is counted.
    using GapReport = void (*)(const SequenceGap& gap);

    // What one push delivers; both parts stay valid until the next call on the parser.
    struct Pushed {
        const json::JsonTexts& texts;                // every frame that rendered, in stream order
        const std::optional<std::string>& failure;  // the text of the first frame that did not
    };

    // strict_crc: drop frames with a bad CRC instead of decoding them.
    // legacy_pressure_fallback: fill an empty pressure list from the raw pressure list.
    StreamParser(bool strict_crc, bool legacy_pressure_fallback, GapReport report_gap = nullptr)
        : strict_crc_(strict_crc), legacy_pressure_fallback_(legacy_pressure_fallback), report_gap_(report_gap) {}

    // Feeds one chunk. The parser's CRC lines are logged while its frames are cut out, before any
    // gap of the chunk is reported.
    Pushed push(std::span<const uint8_t> chunk);

    const ParserStats& stats() const { return stats_; }
    size_t buffered_len() const { return buffer_.size(); }

    // Counters to 0 and last_seq forgotten; the buffer stays.
    void reset_stats() { stats_ = ParserStats{}; }
    // Back to the state after construction: buffer and scratch memory released, counters reset.
    void reset();

private:
    void take(const ParserEvent& event);
    void decode_and_render(std::span<const uint8_t> payload);
    void fail(std::string text);

    bool strict_crc_;
    bool legacy_pressure_fallback_;
    GapReport report_gap_;
    std::vector<uint8_t> buffer_;
    ParsedChunk parsed_;
    ParserStats stats_;
    json::JsonTexts texts_;
    std::optional<std::string> failure_;
};

}  // namespace zris
