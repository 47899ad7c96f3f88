#pragma once
// btsnoop logs: datalinks 1001 (HCI without type byte), 1002 (H4) and 2001 (Linux monitor).

#include "formats/record_reader.h"

namespace zris::capture {

class BtsnoopReader final : public RecordReader {
public:
    static constexpr size_t HEADER_LEN = 16;

    // `datalink` is one of the three above.
    BtsnoopReader(InputBuffer& input, uint32_t datalink) : RecordReader(input), datalink_(datalink) {}
    std::string format_name() const override;

private:
    Expected<ReadStep, CaptureError> read(CaptureRecord& record) override;
    void fill_packet(uint32_t flags, std::span<const uint8_t> data, CaptureRecord& record) const;

    uint32_t datalink_;
};

}  // namespace zris::capture
