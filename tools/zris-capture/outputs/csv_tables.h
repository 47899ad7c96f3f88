#pragma once
// `csv`: one table per connection and kind of sample (pressure, shear, IMU, battery), each with
// capture time, sequence number, sample timestamp and foot side columns and a header row. Tables
// are named after the capture, so tables of several captures can share a directory. Pressure rows
// carry the loads in newtons beside the resistances wherever the side of the connection is known.

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "streams/message_sink.h"

namespace zris::capture {

// The name each capture gives its tables, in argument order: the file's stem ("session" for
// logs/session.pklg, "stdin" for "-"). A stem that an earlier capture of the run already has gets
// "-2", "-3" and so on, skipping names that another capture has as its own stem.
std::vector<std::string> table_names(const std::vector<std::string>& captures);

class CsvTables final : public MessageSink {
public:
    // Tables are written to `directory` as "<capture_name>-connection-0040-pressure.csv".
    CsvTables(std::filesystem::path directory, std::string capture_name)
        : directory_(std::move(directory)), capture_name_(std::move(capture_name)) {}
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
    std::string capture_name_;
    std::map<std::tuple<ControllerIndex, uint32_t, Kind>, Table> tables_;
    std::optional<std::string> failure_;
    std::string row_;
};

}  // namespace zris::capture
