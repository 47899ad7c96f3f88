#pragma once
// Opens a capture of any supported format, recognised by its first bytes, and reads it record by
// record: btsnoop (datalinks 1001, 1002 and 2001), pcap and pcapng (HCI link types 187, 201 and
// 254), and PacketLogger.

#include <memory>
#include <string>

#include "record_reader.h"

namespace zris::capture {

class CaptureReader {
public:
    // Reads and checks the file header.
    static Expected<CaptureReader, CaptureError> open(InputBuffer& input);

    using Step = ReadStep;
    Expected<Step, CaptureError> next(HciRecord& record) { return reader_->next(record); }

    // "btsnoop (datalink 1002)", "pcapng" and the like.
    std::string format_name() const { return reader_->format_name(); }

private:
    explicit CaptureReader(std::unique_ptr<RecordReader> reader) : reader_(std::move(reader)) {}

    std::unique_ptr<RecordReader> reader_;
};

}  // namespace zris::capture
