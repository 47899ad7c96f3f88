#pragma once
// `csv`: one table per connection and kind of sample (pressure, shear, IMU, battery), each with
// capture time, sequence number and sample timestamp columns and a header row.

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "message_sink.h"

namespace zris::capture {

class CsvTables final : public MessageSink {
public:
    explicit CsvTables(std::filesystem::path directory) : directory_(std::move(directory)) {}
    ~CsvTables() override;

    void on_response(const MessagePlace& place, const InsoleResp& message, std::span<const uint8_t>) override;
    void on_request(const MessagePlace&, const InsoleReq&, std::span<const uint8_t>) override {}
    void on_crc_mismatch(const MessagePlace&, const ParserEvent::CrcMismatch&) override {}
    void on_undecodable(const MessagePlace&, std::span<const uint8_t>, const DecodeError&) override {}
    void on_dropped(const MessagePlace&, std::span<const uint8_t>) override {}
    void on_overflow(const MessagePlace&, const ParserEvent::BufferOverflow&) override {}
    void on_link_problem(const LinkPlace&, std::string_view) override {}

    // Flushes and closes every table; the first file that could not be written, if any.
    std::optional<std::string> finish();

private:
    enum class Kind { Pressure, Shear, Imu, Battery };
    struct Table {
        std::FILE* file = nullptr;
        std::string path;
    };

    void write_row(const MessagePlace& place, Kind kind, const SensorData* sample, const std::string& values);
    Table* table(const MessagePlace& place, Kind kind);

    std::filesystem::path directory_;
    std::map<std::tuple<ControllerIndex, uint32_t, Kind>, Table> tables_;
    std::optional<std::string> failure_;
    std::string row_;
};

}  // namespace zris::capture
