#include "protocol/parser/parse_chunk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/byte_order.h"
#include "common/logging.h"
#include "common/text.h"

namespace zris {

namespace {

constexpr std::string_view TARGET_PARSER = "ro_zirazi_dor::protocol::parser";
constexpr size_t MAGIC_LEN = FRAME_MAGIC.size();
constexpr size_t VERSION_OFFSET = 4;
constexpr size_t LENGTH_OFFSET = 6;
constexpr size_t CRC_LEN = 2;

bool is_magic_at(const uint8_t* bytes) { return std::memcmp(bytes, FRAME_MAGIC.data(), MAGIC_LEN) == 0; }

// Offset of the first magic that starts in [from, len - 4], or len when there is none.
size_t find_magic(const uint8_t* bytes, size_t from, size_t len) {
    size_t last_start = len - MAGIC_LEN;
    while (from <= last_start) {
        auto* hit = static_cast<const uint8_t*>(std::memchr(bytes + from, FRAME_MAGIC[0], last_start + 1 - from));
        if (hit == nullptr) return len;
        size_t at = static_cast<size_t>(hit - bytes);
        if (is_magic_at(hit)) return at;
        from = at + 1;
    }
    return len;
}

constexpr size_t LENGTH_UNKNOWN = 0;
constexpr size_t LENGTH_BOGUS = SIZE_MAX;

// The whole length of the frame whose magic starts at `frame`, as its header declares it;
// LENGTH_UNKNOWN while the header is incomplete, LENGTH_BOGUS for a payload length too large.
size_t declared_frame_len(const uint8_t* frame, size_t available) {
    if (available <= VERSION_OFFSET) return LENGTH_UNKNOWN;
    size_t header_len = frame_header_len(frame[VERSION_OFFSET]);
    if (available < header_len) return LENGTH_UNKNOWN;
    size_t payload_len = load_le16(frame + LENGTH_OFFSET);
    if (payload_len > MAX_PAYLOAD_LEN) return LENGTH_BOGUS;
    return header_len + payload_len + CRC_LEN;
}

// Walks the buffered bytes with a read index; bytes before it are consumed. Spans in the events
// point into the buffer, which the walk does not change.
class ChunkParser {
public:
    ChunkParser(std::span<const uint8_t> bytes, std::vector<ParserEvent>& events)
        : bytes_(bytes.data()), len_(bytes.size()), events_(events) {}

    // Returns how many bytes from the front were consumed.
    size_t run() {
        while (remaining() >= MAGIC_LEN) {
            if (!synchronise()) break;
            size_t frame_len = declared_frame_len(bytes_ + read_, remaining());
            if (frame_len == LENGTH_UNKNOWN) break;
            if (frame_len == LENGTH_BOGUS) {
                drop_until(read_ + 1);  // a real magic inside the bogus frame is found again
                continue;
            }
            if (remaining() < frame_len) break;
            take_frame(std::span<const uint8_t>(bytes_ + read_, frame_len));
        }
        flush_dropped();
        return read_;
    }

private:
    size_t remaining() const { return len_ - read_; }

    void emit(const ParserEvent& event) { events_.push_back(event); }

    // Drops bytes up to the next magic; false when none is left and only a possible prefix remains.
    bool synchronise() {
        if (is_magic_at(bytes_ + read_)) return true;
        size_t found = find_magic(bytes_, read_ + 1, len_);
        if (found == len_) {
            drop_until(len_ - (MAGIC_LEN - 1));  // the last 3 bytes may begin a magic split across chunks
            return false;
        }
        drop_until(found);
        return true;
    }

    // Adds the bytes up to `end` to the run of dropped bytes, which becomes one event when
    // something else happens or the walk ends.
    void drop_until(size_t end) {
        if (read_ >= end) return;
        if (dropped_len_ == 0) dropped_from_ = read_;
        dropped_len_ += end - read_;
        read_ = end;
    }

    void flush_dropped() {
        if (dropped_len_ == 0) return;
        std::span<const uint8_t> run(bytes_ + dropped_from_, dropped_len_);
        dropped_len_ = 0;
        emit({ParserEvent::DroppedBytes{run}});
    }

    void take_frame(std::span<const uint8_t> candidate) {
        flush_dropped();  // the run before this frame comes first
        auto view = view_frame(candidate);
        if (!view && view.error().kind() != FrameError::Kind::InvalidCrc) {
            // Cannot happen for a frame delimited as above; treat its first byte as garbage.
            drop_until(read_ + 1);
            return;
        }
        if (!view && cut_short(candidate.size())) return;
        read_ += candidate.size();
        if (view) {
            emit({ParserEvent::Frame{view->header, view->payload}});
        } else {
            report_crc_mismatch(candidate, view.error());
        }
    }

    // A frame cut short (its link dropped mid-frame) declares a length that runs into the frames
    // sent after it, and fails its CRC. When another magic starts inside it, its bytes up to that
    // magic are dropped, so that the next frame is found and only the cut one is lost.
    bool cut_short(size_t candidate_len) {
        size_t next_magic = find_magic(bytes_, read_ + 1, len_);
        if (next_magic >= read_ + candidate_len) return false;
        drop_until(next_magic);
        return true;
    }

    void report_crc_mismatch(std::span<const uint8_t> candidate, const FrameError& error) {
        FrameView split = split_frame(candidate);
        emit({ParserEvent::CrcMismatch{split.header, split.payload, candidate, error.expected(), error.calculated()}});
    }

    const uint8_t* bytes_;
    size_t len_;
    size_t read_ = 0;
    std::vector<ParserEvent>& events_;
    size_t dropped_from_ = 0;  // the run of dropped bytes not yet reported
    size_t dropped_len_ = 0;
};

// Moves the spans of the events over to the consumed bytes, copied out of the buffer from
// `consumed_from`.
class Rebase {
public:
    Rebase(ParsedChunk& out, const uint8_t* consumed_from) : out_(out), consumed_from_(consumed_from) {}

    void run() {
        for (ParserEvent& event : out_.events) {
            if (auto* frame = std::get_if<ParserEvent::Frame>(&event.value)) {
                frame->payload = moved(frame->payload);
            } else if (auto* mismatch = std::get_if<ParserEvent::CrcMismatch>(&event.value)) {
                mismatch->payload = moved(mismatch->payload);
                mismatch->raw_frame = moved(mismatch->raw_frame);
            } else if (auto* dropped = std::get_if<ParserEvent::DroppedBytes>(&event.value)) {
                dropped->bytes = moved(dropped->bytes);
            }
        }
    }

private:
    std::span<const uint8_t> moved(std::span<const uint8_t> in_buffer) const {
        if (in_buffer.empty()) return {};
        return {out_.consumed.data() + (in_buffer.data() - consumed_from_), in_buffer.size()};
    }

    ParsedChunk& out_;
    const uint8_t* consumed_from_;
};

void erase_front(std::vector<uint8_t>& buffer, size_t count) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(count));
}

}  // namespace

void log_crc_mismatch(const ParserEvent::CrcMismatch& mismatch) {
    logging::log(logging::Level::Warn, TARGET_PARSER, "CRC mismatch: expected=", hex(mismatch.expected, 4),
                 ", calculated=", hex(mismatch.calculated, 4), ", raw_frame_hex=", HexBytes{mismatch.raw_frame});
}

std::optional<ParserEvent::BufferOverflow> overflow_of(size_t buffered, size_t incoming) {
    if (incoming <= MAX_BUFFER_LEN - buffered) return std::nullopt;  // written so a huge length cannot wrap
    return ParserEvent::BufferOverflow{buffered, incoming, MAX_BUFFER_LEN};
}

size_t quiet_bytes(std::span<const uint8_t> buffered) {
    if (buffered.size() < MAGIC_LEN || !is_magic_at(buffered.data())) return 0;
    size_t frame_len = declared_frame_len(buffered.data(), buffered.size());
    if (frame_len == LENGTH_UNKNOWN || frame_len == LENGTH_BOGUS || frame_len <= buffered.size()) return 0;
    // A frame too long for the buffer ends in an overflow instead.
    size_t until_overflow = MAX_BUFFER_LEN - std::min(buffered.size(), MAX_BUFFER_LEN) + 1;
    return std::min(frame_len - buffered.size(), until_overflow);
}

size_t collect_events(std::span<const uint8_t> buffered, ParsedChunk& out) {
    out.events.clear();
    out.consumed.clear();
    size_t consumed = ChunkParser(buffered, out.events).run();
    out.consumed.assign(buffered.data(), buffered.data() + consumed);
    Rebase(out, buffered.data()).run();
    return consumed;
}

void parse_chunk(std::vector<uint8_t>& buffer, std::span<const uint8_t> chunk, ParsedChunk& out) {
    if (auto overflow = overflow_of(buffer.size(), chunk.size())) {
        buffer.clear();
        out.events.assign(1, {*overflow});
        out.consumed.clear();
        return;
    }
    size_t size_before = buffer.size();
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());
    try {
        erase_front(buffer, collect_events(buffer, out));
    } catch (...) {
        buffer.resize(size_before);  // out of memory: the buffer as it was, so no frame is handed on twice
        throw;
    }
}

}  // namespace zris
