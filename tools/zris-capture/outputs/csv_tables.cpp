/*
 * Writes each decoded insole response as rows of CSV tables, one file per controller, connection
 * and kind of sample. on_response splits a response into pressure, shear, IMU and battery cells,
 * and write_row puts capture time, sequence number, sample timestamp and side in front of them.
 * table opens a file on its first row and writes the header first. Each failure, whether too many
 * tables, a file that will not open or a failed write, leaves only the first message in failure_;
 * finish returns it after closing the files, and the destructor calls finish too.
 */
#include "outputs/csv_tables.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "outputs/output_text.h"
#include "outputs/pressure_loads.h"
#include "protocol/sensor_values.h"

namespace zris::capture {

namespace {

constexpr const char* KIND_NAMES[] = {"pressure", "shear", "imu", "battery"};
// table() inserts the key before comparing, so 256 tables open and the 257th key is kept with no
// file.
constexpr size_t MAX_OPEN_TABLES = 256;  // four per connection; a hostile capture gets no more

// name_0_unit, name_1_unit, ...: the unit after the channel, as in acc_x_mg.
std::string numbered_columns(const char* name, size_t count, std::string_view unit = {}) {
    std::string out;
    // Each column starts with its own comma, since the fixed header has none at its end:
    // numbered_columns("raw_pressure", 2, "ohm") gives ",raw_pressure_0_ohm,raw_pressure_1_ohm".
    for (size_t i = 0; i < count; ++i) out += concat(",", name, "_", i, unit.empty() ? "" : "_", unit);
    return out;
}

// The columns of each case must match, in number and order, the cells on_response builds for that
// kind; the int follows the order of Kind, and any value other than 0, 1 or 2 gives the battery
// header.
std::string header_of(int kind) {  // by CsvTables::Kind
    std::string header = "capture_time,seq_num,timestamp_ms,side";
    switch (kind) {
        case 0:
            return header + numbered_columns("pressure", PRESSURE_CHANNELS) +
                   numbered_columns("raw_pressure", PRESSURE_CHANNELS, "ohm") + numbered_columns("load", PRESSURE_CHANNELS, "newton");
        case 1:
            return header + numbered_columns("shear_force_x", SHEAR_CHANNELS) +
                   numbered_columns("shear_force_y", SHEAR_CHANNELS) + numbered_columns("raw_shear_x", SHEAR_CHANNELS) +
                   numbered_columns("raw_shear_y", SHEAR_CHANNELS);
        case 2:
            return header +
                   ",acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_z,raw_acc_x,raw_acc_y,raw_acc_z,raw_gyro_x,raw_gyro_y,raw_gyro_z"
                   ",acc_scale,gyro_scale,acc_x_mg,acc_y_mg,acc_z_mg,gyro_x_dps,gyro_y_dps,gyro_z_dps";
        default: return header + ",battery_pct,voltage_mv,status";
    }
}

// Exactly `count` cells: missing channels stay empty, surplus ones are left out.
template <class Values>
void append_cells(std::string& out, const Values& values, size_t count) {
    // With count 3 and values {5, 7} this appends ",5,7,", so every row of a table has as many
    // cells as its header.
    for (size_t i = 0; i < count; ++i) {
        out.push_back(',');
        if (i < values.size()) detail::append(out, values[i]);
    }
}

void append_ints(std::string& out, std::initializer_list<int32_t> values) {
    for (int32_t value : values) {
        out.push_back(',');
        detail::append(out, value);
    }
}

void append_floats(std::string& out, std::initializer_list<float> values) {
    for (float value : values) {
        out.push_back(',');
        append_float(out, value);
    }
}

// The insole's pressure values (its raw ones where it sent no others), its resistances, and their
// loads where the side is known: only resistances calibrate, the insole's own values are not ohms.
std::string pressure_cells(const PressureData& pressure, std::optional<DeviceId> side) {
    std::string out;
    append_cells(out, pressure_or_raw(pressure), PRESSURE_CHANNELS);
    append_cells(out, pressure.raw_pressure, PRESSURE_CHANNELS);
    ChannelLoads loads;
    // Without a side no loads are computed; if pressure_loads writes fewer than PRESSURE_CHANNELS
    // loads, the remaining load cells stay empty.
    std::span<const double> known = side ? pressure_loads(pressure.raw_pressure, *side, loads) : std::span<const double>();
    for (size_t i = 0; i < PRESSURE_CHANNELS; ++i) {
        out.push_back(',');
        if (i < known.size()) append_double(out, known[i]);
    }
    return out;
}

std::string_view side_cell(std::optional<DeviceId> side) {
    if (side == DeviceId::DEVICE_LEFT) return "left";
    if (side == DeviceId::DEVICE_RIGHT) return "right";
    return "";
}

std::string imu_cells(const ImuData& imu) {
    std::string out;
    append_ints(out, {imu.acc_x, imu.acc_y, imu.acc_z, imu.gyro_x, imu.gyro_y, imu.gyro_z, imu.raw_acc_x,
                      imu.raw_acc_y, imu.raw_acc_z, imu.raw_gyro_x, imu.raw_gyro_y, imu.raw_gyro_z});
    // The scale columns show the scales as sent, while the mg and dps columns use the scales the
    // _or_default helpers choose; acceleration also takes the raw reading.
    float acc = acc_scale_or_default(imu), gyro = gyro_scale_or_default(imu);
    append_floats(out, {imu.acc_scale, imu.gyro_scale, acceleration_mg(imu.acc_x, imu.raw_acc_x, acc),
                        acceleration_mg(imu.acc_y, imu.raw_acc_y, acc), acceleration_mg(imu.acc_z, imu.raw_acc_z, acc),
                        angular_rate_dps(imu.gyro_x, gyro), angular_rate_dps(imu.gyro_y, gyro),
                        angular_rate_dps(imu.gyro_z, gyro)});
    return out;
}

std::string battery_cells(const BatteryData& battery) {
    std::string out;
    // The casts are needed because a narrowing conversion inside a braced list does not compile.
    append_ints(out, {static_cast<int32_t>(battery.battery_pct), static_cast<int32_t>(battery.voltage_mv),
                      static_cast<int32_t>(battery.status)});
    return out;
}

}  // namespace

// All stems are gathered first so that a numbered name never takes another capture's own stem: for
// a/x.pklg, b/x.pklg and x-2.pklg the names are x, x-3 and x-2. A path with an empty stem is named
// "capture".
std::vector<std::string> table_names(const std::vector<std::string>& captures) {
    auto stem_of = [](const std::string& capture) {
        if (capture == "-") return std::string("stdin");
        std::string stem = std::filesystem::path(capture).stem().string();
        return stem.empty() ? std::string("capture") : stem;
    };
    std::set<std::string> stems, taken;
    for (const std::string& capture : captures) stems.insert(stem_of(capture));
    std::vector<std::string> names;
    for (const std::string& capture : captures) {
        std::string stem = stem_of(capture), name = stem;
        for (size_t n = 2; taken.contains(name) || (name != stem && stems.contains(name)); ++n) name = concat(stem, "-", n);
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

// Closes any open files if the caller never called finish; the result is dropped here.
CsvTables::~CsvTables() { finish(); }

// A battery answer on its own has no sample, so write_row leaves its sequence number and timestamp
// empty. One response can give rows in several tables.
void CsvTables::on_response(const MessagePlace& place, const InsoleResp& message, std::span<const uint8_t>) {
    if (message.battery_data) write_row(place, Kind::Battery, nullptr, battery_cells(*message.battery_data));
    if (!message.sensor_data) return;
    const SensorData& sample = *message.sensor_data;
    if (sample.pressure_data) {
        write_row(place, Kind::Pressure, &sample, pressure_cells(*sample.pressure_data, foot_side(place.side)));
    }
    if (sample.shear_data) {
        const ShearData& shear = *sample.shear_data;
        std::string cells;
        append_cells(cells, shear.shear_force_x, SHEAR_CHANNELS);
        append_cells(cells, shear.shear_force_y, SHEAR_CHANNELS);
        append_cells(cells, shear.raw_shear_x, SHEAR_CHANNELS);
        append_cells(cells, shear.raw_shear_y, SHEAR_CHANNELS);
        write_row(place, Kind::Shear, &sample, cells);
    }
    if (sample.imu_data) write_row(place, Kind::Imu, &sample, imu_cells(*sample.imu_data));
    if (sample.battery_data) write_row(place, Kind::Battery, &sample, battery_cells(*sample.battery_data));
}

void CsvTables::write_row(const MessagePlace& place, Kind kind, const SensorData* sample, const std::string& values) {
    Table* target = table(place, kind);
    if (target == nullptr) return;
    row_.clear();
    append_capture_time(row_, place.link.time_us);
    row_.push_back(',');
    // A battery answer outside the stream has neither sequence number nor sample time.
    if (sample != nullptr) row_ += concat(sample->seq_num, ",", sample->timestamp_ms);
    if (sample == nullptr) row_.push_back(',');
    row_ += concat(",", side_cell(foot_side(place.side)));
    row_ += values;
    row_.push_back('\n');
    // Write errors show up later through ferror in finish.
    std::fwrite(row_.data(), 1, row_.size(), target->file);
}

// A new key is inserted before any check. A key that hit the limit, or whose file did not open,
// therefore stays with a null file, and later rows for it return at the lookup without another
// attempt.
CsvTables::Table* CsvTables::table(const MessagePlace& place, Kind kind) {
    auto key = std::make_tuple(place.link.controller, place.link.connection, kind);
    auto found = tables_.find(key);
    if (found != tables_.end()) return found->second.file ? &found->second : nullptr;
    Table& table = tables_[key];
    if (tables_.size() > MAX_OPEN_TABLES) {
        failure_ = failure_.value_or("too many connections in the capture; tables beyond the first 256 left out");
        return nullptr;
    }
    // session-connection-0040-pressure.csv (an access address has 8 digits), with hci1- before
    // "connection" where the format names controllers
    char handle[12];
    // At least four lowercase hex digits, so 0x40 gives "0040"; a 32-bit value needs at most
    // eight, which fit in the buffer with the terminator.
    std::snprintf(handle, sizeof handle, "%04lx", static_cast<unsigned long>(place.link.connection));
    std::string name = capture_name_ + "-";
    if (place.link.controller) name += concat("hci", *place.link.controller, "-");
    name += concat("connection-", std::string_view(handle), "-", KIND_NAMES[static_cast<int>(kind)], ".csv");
    table.path = (directory_ / name).string();
    // Binary, so a table holds the same bytes on every platform (Windows' text mode writes CR LF).
    table.file = std::fopen(table.path.c_str(), "wb");
    if (table.file == nullptr) {
        if (!failure_) failure_ = concat(table.path, ": ", std::strerror(errno));
        return nullptr;
    }
    // The header goes in once, right after the file is created and before its first row.
    std::string header = header_of(static_cast<int>(kind)) + "\n";
    std::fwrite(header.data(), 1, header.size(), table.file);
    return &table;
}

// Setting each file to null makes a second call, such as the destructor's, skip every table and
// return the same failure_. The error indicator is read before fclose because the stream is gone
// after it, and a failing fclose also counts.
std::optional<std::string> CsvTables::finish() {
    for (auto& [key, table] : tables_) {
        if (table.file == nullptr) continue;
        bool failed = std::ferror(table.file) != 0;
        if (std::fclose(table.file) != 0) failed = true;
        table.file = nullptr;
        if (failed && !failure_) failure_ = concat(table.path, ": write failed");
    }
    return failure_;
}

}  // namespace zris::capture
