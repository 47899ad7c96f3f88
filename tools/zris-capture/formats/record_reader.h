#pragma once
// What every capture format's reader does: hand out records one by one, each looked at in place
// in the input window and consumed when the next one is asked for.

#include <cstdint>
#include <span>
#include <string>

#include "formats/capture_error.h"
#include "formats/capture_record.h"
#include "formats/input_buffer.h"

namespace zris::capture {

// Room for the largest record: a full ACL packet plus the framing and options of every format.
inline constexpr size_t MAX_RECORD_LEN = 65535 + 4096;

enum class ReadStep : uint8_t { Record, End };

class RecordReader {
public:
    explicit RecordReader(InputBuffer& input) : input_(&input) {}
    virtual ~RecordReader() = default;

    // The next record, End after the last one, or an error: a truncated last record, a length
    // that cannot be, or a read failure. The record's bytes stay valid until the next call.
    Expected<ReadStep, CaptureError> next(CaptureRecord& record) {
        input_->consume(pending_consume_);
        pending_consume_ = 0;
        return read(record);
    }

    // "pcap (link type 201)" and the like.
    virtual std::string format_name() const = 0;

protected:
    virtual Expected<ReadStep, CaptureError> read(CaptureRecord& record) = 0;

    // The next whole record: a header of `header_len` bytes whose `body_len(header)` bytes follow
    // it. Empty at the end of the input; consumed on the next call to next().
    template <class BodyLen>
    Expected<std::span<const uint8_t>, CaptureError> peek_record(size_t header_len, BodyLen body_len) {
        uint64_t offset = input_->offset();
        auto header = input_->peek(header_len);
        if (input_->read_failed()) return capture_failure(offset, "read error");
        if (header.empty()) return header;  // the end, cleanly between records
        if (header.size() < header_len) return truncated_record(offset, header_len, header.size());
        uint64_t body = body_len(header.data());
        if (body > MAX_RECORD_LEN - header_len) {
            return capture_failure(offset, concat("record length ", body, " is larger than any HCI packet"));
        }
        size_t total = header_len + static_cast<size_t>(body);
        auto whole = input_->peek(total);
        if (input_->read_failed()) return capture_failure(offset, "read error");
        if (whole.size() < total) return truncated_record(offset, total, whole.size());
        pending_consume_ = total;
        return whole;
    }

    InputBuffer& input() { return *input_; }
    // Bytes of the record handed out that go once the next one is asked for.
    void consume_on_next(size_t n) { pending_consume_ = n; }

private:
    InputBuffer* input_;
    size_t pending_consume_ = 0;
};

}  // namespace zris::capture
