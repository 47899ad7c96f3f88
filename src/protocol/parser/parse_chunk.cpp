#include "protocol/parser/parse_chunk.h"

#include <algorithm>
#include <cstring>

#include "common/logging.h"
#include "common/text.h"

namespace zris {

namespace {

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

// Walks the buffer with a read index; bytes before it are consumed. Spans in the events point into
// the buffer until `finish` moves the consumed bytes into the result.
class ChunkParser {
public:
    ChunkParser(std::vector<uint8_t>& buffer, ParsedChunk& out)
        : buffer_(buffer), bytes_(buffer.data()), len_(buffer.size()), out_(out) {}

    void run() {
        while (remaining() >= MAGIC_LEN) {
            if (!synchronise()) return;
            if (remaining() <= VERSION_OFFSET) return;
            size_t header_len = frame_header_len(bytes_[read_ + VERSION_OFFSET]);
            if (remaining() < header_len) return;
            size_t payload_len = bytes_[read_ + LENGTH_OFFSET] | (size_t{bytes_[read_ + LENGTH_OFFSET + 1]} << 8);
            if (payload_len > MAX_PAYLOAD_LEN) {
                drop_until(read_ + 1);  // a real magic inside the bogus frame is found again
                continue;
            }
            size_t frame_len = header_len + payload_len + CRC_LEN;
            if (remaining() < frame_len) return;
            take_frame(std::span<const uint8_t>(bytes_ + read_, frame_len));
        }
    }

    void finish() {
        out_.consumed.assign(bytes_, bytes_ + read_);
        for (ParserEvent& event : out_.events) rebase(event);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(read_));
    }

private:
    size_t remaining() const { return len_ - read_; }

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

    void drop_until(size_t end) {
        for (; read_ < end; ++read_) out_.events.push_back({ParserEvent::DroppedByte{bytes_[read_]}});
    }

    void take_frame(std::span<const uint8_t> candidate) {
        auto view = view_frame(candidate);
        if (view) {
            out_.events.push_back({ParserEvent::Frame{view->header, view->payload}});
        } else if (view.error().kind() == FrameError::Kind::InvalidCrc) {
            report_crc_mismatch(candidate, view.error());
        } else {
            // Cannot happen for a frame delimited as above; treat its first byte as garbage.
            drop_until(read_ + 1);
            return;
        }
        read_ += candidate.size();
    }

    void report_crc_mismatch(std::span<const uint8_t> candidate, const FrameError& error) {
        logging::log(logging::Level::Warn, logging::TARGET_PARSER, "CRC mismatch: expected=", hex(error.expected(), 4),
                     ", calculated=", hex(error.calculated(), 4), ", raw_frame_hex=", HexBytes{candidate});
        FrameView split = split_frame(candidate);
        out_.events.push_back(
            {ParserEvent::CrcMismatch{split.header, split.payload, candidate, error.expected(), error.calculated()}});
    }

    std::span<const uint8_t> moved(std::span<const uint8_t> in_buffer) const {
        if (in_buffer.empty()) return {};
        return {out_.consumed.data() + (in_buffer.data() - bytes_), in_buffer.size()};
    }

    void rebase(ParserEvent& event) const {
        if (auto* frame = std::get_if<ParserEvent::Frame>(&event.value)) {
            frame->payload = moved(frame->payload);
        } else if (auto* mismatch = std::get_if<ParserEvent::CrcMismatch>(&event.value)) {
            mismatch->payload = moved(mismatch->payload);
            mismatch->raw_frame = moved(mismatch->raw_frame);
        }
    }

    std::vector<uint8_t>& buffer_;
    const uint8_t* bytes_;
    size_t len_;
    size_t read_ = 0;
    ParsedChunk& out_;
};

}  // namespace

void parse_chunk(std::vector<uint8_t>& buffer, std::span<const uint8_t> chunk, ParsedChunk& out) {
    out.events.clear();
    out.consumed.clear();
    if (chunk.size() > MAX_BUFFER_LEN - buffer.size()) {  // written so a huge length cannot wrap
        out.events.push_back({ParserEvent::BufferOverflow{buffer.size(), chunk.size(), MAX_BUFFER_LEN}});
        buffer.clear();
        return;
    }
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());
    ChunkParser parser(buffer, out);
    parser.run();
    parser.finish();
}

}  // namespace zris
