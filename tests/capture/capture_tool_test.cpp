// The zris-capture program run on captures written here: its lines, tables, summary and picture
// hold exactly the samples and messages that were put in.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "capture_writer.h"
#include "outputs/csv_tables.h"
#include "gatt_session.h"
#include "run_command.h"
#include "test_session.h"

namespace zris::testing {
namespace {

// The program under test, as the build defines it; every tool() call starts its command line with
// this text, a space and the arguments.
const std::string TOOL = ZRIS_CAPTURE_TOOL;

// Formats microseconds as whole seconds, a dot and exactly six digits, which is the form the tool
// prints capture times in and reads back in --from and --to; for example, 1500250 gives
// "1.500250".
std::string seconds_text(int64_t time_us) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(time_us / 1000000),
                  static_cast<long long>(time_us % 1000000));
    return text;
}

// The load in newtons of `ohms` on pressure channel `channel`, from the calibration's definition:
// cubic curves in the conductance e = 1000 / ohms (kilograms-force), the shear-element curve on
// the shear sensors' channels and the mean of three standard curves elsewhere, a small linear
// load where a curve is not positive, then newtons rounded to 1 mN.
double expected_load(int32_t ohms, size_t channel) {
    // Resistances outside 1 to 999999 ohms give no load, which also keeps zero out of the division
    // below. At 999999 ohms on channel 0 the curves still run, but their mean is below zero, so
    // the linear fallback gives about 5e-10 kgf, which rounds to 0.
    if (ohms < 1 || ohms > 999999) return 0.0;
    // Channels read with the shear-element curve; any channel not in this set takes the mean of
    // the three standard curves.
    static const std::set<size_t> SHEAR_ELEMENT_CHANNELS = {5, 6, 12, 15, 25, 26, 29, 30, 36, 37, 38, 39};
    double e = 1000.0 / ohms, e2 = e * e, e3 = e * e2;
    // Evaluates c3·e³ + c2·e² + c1·e + c0, with the coefficients given highest power first. The
    // grouping of the sums is kept as written because addition of doubles is not associative, so
    // the grouping fixes the last bits of the result.
    auto cubic = [&](double c3, double c2, double c1, double c0) { return ((c2 * e2) + (c3 * e3)) + (c1 * e) + c0; };
    double v;
    // Example: 10000 ohms on channel 5 gives e = 0.1 and v ≈ 99.791 − 105.385 + 44.973 − 4.682 ≈
    // 34.6977 kgf, which becomes 340.268 N below.
    if (SHEAR_ELEMENT_CHANNELS.contains(channel)) {
        v = cubic(99791.477, -10538.512, 449.733, -4.682);
    } else {
        double a = cubic(2007.326985, -256.285963, 62.813675, -0.135223);
        double b = cubic(2368.430831, -349.814487, 68.211981, -0.242637);
        double c = cubic(1768.265833, -238.361756, 59.015619, -0.139622);
        // At 10000 ohms on channel 0 the three curves give about 5.5906, 5.4488 and 5.1466, so v ≈
        // 5.3953 kgf and the load is 52.91 N.
        v = (c + (b + a)) / 3.0;
    }
    // A curve at or below zero is replaced by half the conductance above 0.001. Example: 100000
    // ohms on channel 5 gives v ≈ −1.139, so v becomes (0.01 − 0.001) × 0.5 = 0.0045 kgf, which is
    // 0.044 N.
    if (v <= 0.0) v = (e - 0.001) * 0.5;
    // Converts kilograms-force to newtons with standard gravity and rounds to three decimals, so
    // expected loads compare exactly with the tool's printed cells once both go through
    // shortest().
    return std::round(std::max(v, 0.0) * 9.80665 * 1000.0) / 1000.0;
}

// Pins the reference to worked values: the mean curve, the shear curve, the linear fallback, a
// second shear channel and the upper resistance bound. Every table and plot check below rests on
// these.
TEST(ExpectedLoad, MatchesTheCalibrationsKnownValues) {
    EXPECT_EQ(expected_load(10000, 0), 52.91);
    EXPECT_EQ(expected_load(10000, 5), 340.268);
    EXPECT_EQ(expected_load(100000, 5), 0.044);
    EXPECT_EQ(expected_load(20000, 12), 38.563);
    EXPECT_EQ(expected_load(999999, 0), 0.0);
}

// Splits a CSV row at every comma, with no quoting. Empty cells are kept, so "a,,b" gives three
// cells and an empty row gives one empty cell.
std::vector<std::string> cells_of(const std::string& row) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t comma; (comma = row.find(',', start)) != std::string::npos; start = comma + 1) {
        cells.push_back(row.substr(start, comma - start));
    }
    cells.push_back(row.substr(start));
    return cells;
}

// A file name as a JSON string holds it (Windows paths hold backslashes).
std::string json_text(const std::string& text) {
    // Only double quotes and backslashes get a backslash in front; a name holding a\b comes out as
    // a\\b, as the tool's JSON is expected to show it.
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string shortest(double value) {
    char digits[32];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Gives each test its own scratch directory, a generated session with a left and a right insole
// connection, and that session written as a btsnoop H4 capture. The directory and everything
// written into it are removed after each test.
class CaptureTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory must exist before the capture is written into it, and the session must be
        // built before its packets can be written, hence this order.
        dir_ = scratch_directory("capture_tool_test");
        session_ = make_session();
        capture_ = path("session.btsnoop");
        write_file(capture_, write_capture(CaptureKind::BtsnoopH4, session_.packets));
    }

    // Every file a test names lives inside the scratch directory, so TearDown removes it too.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The arguments are joined into one shell command line, which is why redirection such as "<
    // file" works. Arguments holding spaces or quotes must be quoted by the caller, as the JSON
    // and --connection tests do.
    CommandResult tool(const std::string& args) { return run_command(TOOL + " " + args, path("cmd")); }

    // The samples put in for one connection, with the capture time of each.
    std::vector<std::pair<int64_t, SensorData>> samples_of(uint16_t connection) const {
        // Keeps the order of session_.expected, which the decode output also follows, and skips
        // every item that is not a response carrying sensor data.
        std::vector<std::pair<int64_t, SensorData>> samples;
        for (const Expected& item : session_.expected) {
            const auto* message = std::get_if<InsoleResp>(&item.what);
            if (item.connection == connection && message && message->sensor_data) {
                samples.emplace_back(item.time_us, *message->sensor_data);
            }
        }
        return samples;
    }

    // Runs after every test, including failed ones, so no run sees another's files.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    // The generated packets and, in order, what the tool should report for each of them.
    Session session_;
    // Path of the btsnoop capture written in SetUp; most tests hand it to the tool unchanged.
    std::string capture_;
};

TEST_F(CaptureTool, DecodeWritesOneLinePerFrameOrGarbageRun) {
    auto result = tool("decode " + capture_);
    ASSERT_EQ(result.status, 0) << result.err;
    auto lines = lines_of(result.out);
    // One output line per expected item, in the same order. ASSERT is used rather than EXPECT
    // because a length mismatch would make the index pairing below meaningless.
    ASSERT_EQ(lines.size(), session_.expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const Expected& want = session_.expected[i];
        // Chooses the key that names the line's content from the variant; anything that is not a
        // response, a request or a CRC mismatch is a run of dropped bytes.
        const char* kind = std::holds_alternative<InsoleResp>(want.what)     ? "\"insoleResp\":{"
                           : std::holds_alternative<InsoleReq>(want.what)    ? "\"insoleReq\":{"
                           : std::holds_alternative<Expected::BadCrc>(want.what) ? "\"crcMismatch\":{"
                                                                                  : "\"droppedBytes\":{";
        SCOPED_TRACE(lines[i]);
        EXPECT_NE(lines[i].find(kind), std::string::npos);
        // Keys are written in alphabetical order, so every line starts with attHandle and then
        // connection; rfind(place, 0) == 0 is a starts-with test.
        std::string place = "{\"attHandle\":" + std::to_string(want.att_handle) + ",\"connection\":" +
                            std::to_string(want.connection);
        EXPECT_EQ(lines[i].rfind(place, 0), 0u);
        EXPECT_NE(lines[i].find("\"time\":" + seconds_text(want.time_us)), std::string::npos);
    }
    // A few whole lines, as a reader of the output sees them.
    auto has_line = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // These fix the exact text: dropped bytes as hex with their count, and requests and responses
    // nesting their message under insoleReq or insoleResp.
    EXPECT_TRUE(has_line(R"({"attHandle":14,"connection":64,"direction":"insoleToHost","droppedBytes":{"bytes":"010203","count":3},"time":1765560000.088500})"));
    EXPECT_TRUE(has_line(R"({"attHandle":17,"connection":64,"direction":"hostToInsole","insoleReq":{"msgId":100,"otaCommand":{"cmd":"OTA_CMD_START","fwCrc32":3405705229,"fwSize":600}},"time":1765560000.454000})"));
    EXPECT_TRUE(has_line(R"({"attHandle":14,"connection":64,"direction":"insoleToHost","insoleResp":{"msgId":7,"otaResp":{"offset":512,"state":"DOWNLOADING"}},"time":1765560000.455250})"));
    EXPECT_TRUE(has_line(R"({"attHandle":17,"connection":64,"direction":"hostToInsole","insoleReq":{"msgId":104,"otaCommand":{"cmd":"OTA_CMD_REBOOT"}},"time":1765560000.456750})"));

    // "-" reads the capture from standard input, and the output must be byte for byte the same as
    // when the file is named.
    auto from_stdin = tool("decode - < " + capture_);
    EXPECT_EQ(from_stdin.status, 0);
    EXPECT_EQ(from_stdin.out, result.out);
}

// Formats that can hold several controllers name one on every line, the first one's too, so that
// a script can key connections by the pair from the first line on; the formats that hold one
// controller keep the lines they always had.
TEST_F(CaptureTool, EveryLineNamesItsControllerWhereTheFormatCanHoldSeveral) {
    // Only this copy is tagged. ACL packets whose first byte equals the right connection's handle
    // go to controller 1, and every other packet goes to controller 0.
    std::vector<TestPacket> packets = session_.packets;
    for (TestPacket& packet : packets) {
        bool right = packet.type == H4Type::Acl && packet.bytes.size() >= 2 && packet.bytes[0] == RIGHT_CONNECTION;
        packet.controller = right ? 1 : 0;
    }
    struct Case {
        CaptureKind kind;
        bool names_controllers;
    };
    // Three formats that hold one controller and two that can hold several; names_controllers also
    // chooses which packet list is written.
    for (Case format : {Case{CaptureKind::BtsnoopH4, false}, Case{CaptureKind::PcapMicroLittle, false},
                        Case{CaptureKind::PacketLoggerLittle, false}, Case{CaptureKind::BtsnoopMonitor, true},
                        Case{CaptureKind::PcapngLittle, true}}) {
        SCOPED_TRACE(kind_name(format.kind));
        std::string capture = path(kind_name(format.kind));
        write_file(capture, write_capture(format.kind, format.names_controllers ? packets : session_.packets));
        auto result = tool("decode " + capture);
        ASSERT_EQ(result.status, 0) << result.err;
        auto lines = lines_of(result.out);
        ASSERT_EQ(lines.size(), session_.expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            bool right = session_.expected[i].connection == RIGHT_CONNECTION;
            std::string controller = right ? "\"controller\":1," : "\"controller\":0,";
            // Where the format names controllers, the first "controller" key on the line must
            // carry the expected number; elsewhere the key must not appear at all.
            EXPECT_EQ(lines[i].find("\"controller\":"), format.names_controllers ? lines[i].find(controller) : std::string::npos)
                << lines[i];
        }
        if (!format.names_controllers) continue;
        // Only the multi-controller formats give the summary a controller, shown as hci0 or hci1
        // before each handle.
        result = tool("summary " + capture);
        EXPECT_NE(result.out.find("\nconnection hci0 0x0040: left insole\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("\nconnection hci1 0x0041: right insole\n"), std::string::npos) << result.out;
    }
    // The same line as in btsnoop, with the controller where it sorts.
    std::string btsnoop_line = lines_of(tool("decode " + capture_).out)[0];
    std::string pcapng_line = lines_of(tool("decode " + path(kind_name(CaptureKind::PcapngLittle))).out)[0];
    // Keys sort alphabetically, so "controller" falls between "connection" and "direction";
    // inserting it there must give the pcapng line exactly.
    EXPECT_EQ(pcapng_line, btsnoop_line.insert(btsnoop_line.find("\"direction\""), "\"controller\":0,"));
}

TEST_F(CaptureTool, CsvRowsAreTheSamplesPutIn) {
    auto result = tool("csv " + capture_ + " --out " + path("tables"));
    ASSERT_EQ(result.status, 0) << result.err;
    for (uint16_t connection : {LEFT_CONNECTION, RIGHT_CONNECTION}) {
        SCOPED_TRACE(connection);
        // Table files are named after the capture's stem and the connection as four hex digits,
        // with one file per kind of data.
        std::string prefix = path("tables/session-connection-00") + (connection == LEFT_CONNECTION ? "40" : "41");
        std::string side = connection == LEFT_CONNECTION ? "left" : "right";
        auto pressure = lines_of(read_file(prefix + "-pressure.csv"));
        auto imu = lines_of(read_file(prefix + "-imu.csv"));
        auto battery = lines_of(read_file(prefix + "-battery.csv"));
        auto shear = lines_of(read_file(prefix + "-shear.csv"));
        auto samples = samples_of(connection);
        // Pressure and IMU tables hold a header plus one row per sample; battery rows exist only
        // for samples that carried battery data.
        ASSERT_EQ(pressure.size(), samples.size() + 1);
        ASSERT_EQ(imu.size(), samples.size() + 1);
        auto header = cells_of(pressure[0]);
        // Four leading columns, then 48 each of reported pressure, raw resistance and computed
        // load: 148 cells in all.
        ASSERT_EQ(header.size(), 4u + 3 * 48);
        // The first 60 characters are exactly the four leading names and the first two pressure
        // names.
        EXPECT_EQ(pressure[0].substr(0, 60), "capture_time,seq_num,timestamp_ms,side,pressure_0,pressure_1");
        EXPECT_EQ(header[4 + 47], "pressure_47");
        EXPECT_EQ(header[4 + 48], "raw_pressure_0_ohm");
        EXPECT_EQ(header[4 + 95], "raw_pressure_47_ohm");
        EXPECT_EQ(header[4 + 96], "load_0_newton");
        EXPECT_EQ(header[4 + 143], "load_47_newton");
        EXPECT_EQ(battery[0], "capture_time,seq_num,timestamp_ms,side,battery_pct,voltage_mv,status");
        // Walks the battery table alongside the samples, starting at 1 to skip the header.
        size_t battery_row = 1;
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto& [time, sample] = samples[i];
            std::string lead = seconds_text(time) + "," + std::to_string(sample.seq_num) + "," +
                               std::to_string(sample.timestamp_ms) + "," + side;
            // The insole's values and its resistances as put in, then each resistance's load.
            std::string row = lead;
            for (int32_t value : sample.pressure_data->pressure) row.append(",").append(std::to_string(value));
            for (int32_t value : sample.pressure_data->raw_pressure) row.append(",").append(std::to_string(value));
            // Each load cell is expected_load of that channel's raw resistance, printed by
            // shortest(), so any change in the calibration or its rounding shows up here.
            for (size_t channel = 0; channel < 48; ++channel) {
                row.append(",").append(shortest(expected_load(sample.pressure_data->raw_pressure[channel], channel)));
            }
            EXPECT_EQ(pressure[i + 1], row);
            // Shear forces as put in; the raw shear lists were left empty, so their cells are too.
            EXPECT_EQ(shear[i + 1], lead + ",1,2," + std::to_string(sample.seq_num) + ",-4,-5,-6,,,,,,");
            // acc_z of 2048 k counts at the default scale is 1000 k mg; gyro 164 and -328 counts
            // are 10.009766 and -20.019531 dps at float precision.
            int k = sample.imu_data->acc_z / 2048;
            EXPECT_EQ(imu[i + 1], lead + ",0,0," + std::to_string(2048 * k) + ",164,-328,0,0,0,0,0,0,0,0,0,0,0," +
                                      std::to_string(1000 * k) + ",10.009766,-20.019531,0");
            if (sample.battery_data) {
                ASSERT_LT(battery_row, battery.size());
                EXPECT_EQ(battery[battery_row++], lead + "," + std::to_string(sample.battery_data->battery_pct) + ",3900,0");
            }
        }
        // Every battery row must have been matched in order; an extra row in the table would leave
        // battery_row short of its size.
        EXPECT_EQ(battery_row, battery.size());
    }
}

TEST_F(CaptureTool, PayloadsThatAreNoMessageGetALineSayingWhy) {
    // Well-framed payloads: field 1 with the wrong wire type, a battery status without a name, and
    // the same wire-type fault in a request.
    auto frame = [](std::vector<uint8_t> payload) { return encode_frame(payload, sender_header(DEVICE_LEFT)).value(); };
    SessionBuilder b;
    // The arguments give the connection, whether the packet comes from the insole, and the ATT
    // opcode: two notifications from the insole, then a write command to it.
    b.send(LEFT_CONNECTION, true, OP_NOTIFY, frame({0x0A, 0x00}));
    b.send(LEFT_CONNECTION, true, OP_NOTIFY, frame({0x62, 0x02, 0x18, 0x07}));
    b.send(LEFT_CONNECTION, false, OP_WRITE_COMMAND, frame({0x0A, 0x00}));
    std::string file = path("undecodable.pcap");
    write_file(file, write_capture(CaptureKind::PcapMicroBig, b.packets));
    auto result = tool("decode " + file);
    ASSERT_EQ(result.status, 0) << result.err;
    // Each payload that is not a message gets a line with its bytes in hex and the decoder's error
    // text. "undecodable" sorts after "time", so it ends the line, and the builder spaces the
    // packets 250 µs apart.
    EXPECT_EQ(result.out,
              R"j({"attHandle":14,"connection":64,"direction":"insoleToHost","time":1765560000.000250,"undecodable":{"error":"failed to decode Protobuf message: InsoleResp.msg_id: invalid wire type: LengthDelimited (expected Varint)","payload":"0A00"}})j"
              "\n"
              R"j({"attHandle":14,"connection":64,"direction":"insoleToHost","time":1765560000.000500,"undecodable":{"error":"Invalid variant 7","payload":"62021807"}})j"
              "\n"
              R"j({"attHandle":17,"connection":64,"direction":"hostToInsole","time":1765560000.000750,"undecodable":{"error":"failed to decode Protobuf message: InsoleReq.msg_id: invalid wire type: LengthDelimited (expected Varint)","payload":"0A00"}})j"
              "\n");
}

TEST_F(CaptureTool, SummaryCountsWhatWasPutIn) {
    auto result = tool("summary " + capture_);
    ASSERT_EQ(result.status, 0) << result.err;
    // The whole report is compared as text. It holds a header with format and record count, then
    // per connection its side, message counts by kind in each direction, sample rate, gaps, error
    // counts and firmware updates; any added or reordered line fails.
    EXPECT_EQ(result.out, capture_ + ": btsnoop (datalink 1002), " + std::to_string(session_.packets.size()) +
                              " records\n"
                              "connection 0x0040: left insole\n"
                              "  from insole: deviceInfo 1, otaResp 5, sensorData 19\n"
                              "  to insole: otaCommand 3, otaData 2, setSensorConfig 1, streamControl 1\n"
                              "  sensor samples: 19, sample rate 50.0 Hz\n"
                              "  sequence gaps: 1, packets lost: 1\n"
                              "  crc errors: 1, undecodable frames: 0, dropped bytes: 3, buffer overflows: 0, link problems: 0\n"
                              "  subscriptions: 0\n"
                              "  firmware updates: 1\n"
                              "    update 1: image 600 bytes, 2 chunks (600 bytes) sent, completed\n"
                              "connection 0x0041: right insole\n"
                              "  from insole: sensorData 18\n"
                              "  to insole: setSensorConfig 1, streamControl 1\n"
                              "  sensor samples: 18, sample rate 50.0 Hz\n"
                              "  sequence gaps: 1, packets lost: 2\n"
                              "  crc errors: 0, undecodable frames: 0, dropped bytes: 0, buffer overflows: 0, link problems: 0\n"
                              "  subscriptions: 0\n"
                              "  firmware updates: 0\n");
}

TEST_F(CaptureTool, SummaryNamesTheAdvertisedSideAndCountsSubscriptionsNotDroppedBytes) {
    // As a host stack records it: btmon's btsnoop, dumpcap's pcapng; with discovery and without.
    for (CaptureKind kind : {CaptureKind::BtsnoopMonitor, CaptureKind::PcapngBig}) {
        // With or without discovery in the capture, the tool must still find each connection's
        // side.
        for (bool discovery : {true, false}) {
            SCOPED_TRACE(kind_name(kind) + (discovery ? " discovered" : " cached"));
            std::string file = path("gatt.cap");
            write_file(file, write_capture(kind, make_gatt_session(discovery).packets));
            auto result = tool("summary " + file);
            ASSERT_EQ(result.status, 0) << result.err;
            // These formats name each connection with its controller, hci0 here.
            for (std::string line : {"connection hci0 0x0040: left insole\n", "connection hci0 0x0041: right insole\n"}) {
                EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
            }
            std::string clean = "  crc errors: 0, undecodable frames: 0, dropped bytes: 0, buffer overflows: 0, link problems: 0\n"
                                "  subscriptions: 2\n";
            // Both connections must show zero dropped bytes followed by two subscriptions. The
            // second search starts past the first match, so the same text cannot count twice.
            size_t first = result.out.find(clean);
            EXPECT_NE(first, std::string::npos) << result.out;
            EXPECT_NE(result.out.find(clean, first + 1), std::string::npos) << result.out;
        }
    }
}

TEST_F(CaptureTool, AirCapturesShowAccessAddressesAndWhatTheLinkLayerLeftOut) {
    std::string air = path("air.pcapng");
    // The same session as seen on air, where connections are known by their link-layer access
    // address rather than by an HCI handle.
    write_file(air, write_capture(CaptureKind::AirSnifferPcapng, session_.packets));
    auto result = tool("summary " + air);
    ASSERT_EQ(result.status, 0) << result.err;
    auto lines = lines_of(result.out);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind(air + ": pcapng, ", 0), 0u) << lines[0];
    // Three connections were set up: two insoles and the encrypted one; nine control PDUs went by.
    EXPECT_EQ(lines[1].rfind("link layer: 3 connections set up, ", 0), 0u) << lines[1];
    // Only the wording of each count is checked, apart from the nine control PDUs and the zero
    // malformed.
    for (const char* part : {" retransmissions dropped, ", " and 9 control PDUs passed over, ", " encrypted packets not decoded, ",
                             " packets with a bad CRC skipped, 0 malformed"}) {
        EXPECT_NE(lines[1].find(part), std::string::npos) << part;
    }
    // Each connection as its CONNECT_IND set it up; pcapng names the interface.
    for (const char* link : {"0x71764140", "0x71764141", "0x50C0FFEE"}) {
        // Each access address gets an indented set-up line with the two device addresses and their
        // kinds.
        EXPECT_NE(result.out.find("\n  connection hci0 " + std::string(link) +
                                         " set up: central 16:15:14:13:12:11 (public), peripheral 26:25:24:23:22:21 (random)\n"),
                  std::string::npos)
            << link;
    }
    // After the format line, the link-layer line and the three set-up lines, the left insole's
    // heading is the sixth line; the encrypted connection's side is never seen.
    EXPECT_EQ(lines[5], "connection hci0 0x71764140: left insole");
    EXPECT_NE(result.out.find("connection hci0 0x71764141: right insole\n"), std::string::npos);
    EXPECT_NE(result.out.find("connection hci0 0x50C0FFEE: side not seen\n"), std::string::npos);

    result = tool("csv " + air + " --out " + path("tables"));
    ASSERT_EQ(result.status, 0) << result.err;
    // Table names for air captures carry the interface and the access address as eight hex digits.
    EXPECT_TRUE(std::filesystem::exists(path("tables/air-hci0-connection-71764140-pressure.csv")));
    EXPECT_TRUE(std::filesystem::exists(path("tables/air-hci0-connection-71764141-imu.csv")));
}

// Every element of the SVG that starts with `start`, up to its closing "/>".
std::vector<std::string> elements(const std::string& svg, const std::string& start) {
    std::vector<std::string> out;
    // Steps one character past each start, so starts that overlap are still found; an element with
    // no "/>" after it runs to the end of the text.
    for (size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        out.push_back(svg.substr(at, svg.find("/>", at) - at));
    }
    return out;
}

std::string attribute(const std::string& element, const std::string& name) {
    // Searches with a leading space, so "class" does not match inside "data-class". The value
    // begins name.size() + 3 characters on, past the space, '=' and '"'; a missing attribute gives
    // the same empty text as an empty value.
    size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    at += name.size() + 3;
    return element.substr(at, element.find('"', at) - at);
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Overlapping matches count too: "aaa" holds "aa" twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(CaptureTool, PlotPointsAreTheSamplesAndTheSvgRenders) {
    std::string svg_path = path("session.svg");
    auto result = tool("plot " + capture_ + " -o " + svg_path);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string svg = read_file(svg_path);
    // Both connections' points are measured from this one zero.
    int64_t start = samples_of(LEFT_CONNECTION).front().first;  // the left insole speaks first
    for (uint16_t connection : {LEFT_CONNECTION, RIGHT_CONNECTION}) {
        std::string name = connection == LEFT_CONNECTION ? "0x0040" : "0x0041";
        std::string side = connection == LEFT_CONNECTION ? "left" : "right";
        SCOPED_TRACE(name);
        std::string pressure, acceleration;
        for (const auto& [time, sample] : samples_of(connection)) {
            double total = 0;
            for (size_t channel = 0; channel < 48; ++channel) {
                total += expected_load(sample.pressure_data->raw_pressure[channel], channel);
            }
            // A pressure point is the time since start and the sum of the sample's 48 expected
            // loads, written as "seconds,total", with points separated by single spaces.
            pressure += seconds_text(time - start) + "," + shortest(total) + " ";
            // The acceleration point is acc_z in whole steps of 2048 counts, which the CSV test
            // shows are 1000 mg each.
            acceleration += seconds_text(time - start) + "," + std::to_string(sample.imu_data->acc_z / 2048) + " ";
        }
        // Drops the trailing space so the text matches the joined data-points attributes.
        pressure.pop_back();
        acceleration.pop_back();
        // A series breaks into one polyline per run between sequence gaps; joined, the runs hold
        // every sample.
        std::map<std::string, std::string> series;
        std::map<std::string, int> run_count;
        for (const std::string& run : elements(svg, "<polyline ")) {
            // Skips polylines of the other connection. Each run's points are appended to its
            // class's series with one space between runs, and runs are counted per class.
            if (attribute(run, "data-connection") != name) continue;
            EXPECT_EQ(attribute(run, "data-side"), side);
            std::string& joined = series[attribute(run, "class")];
            joined.append(joined.empty() ? "" : " ").append(attribute(run, "data-points"));
            ++run_count[attribute(run, "class")];
        }
        EXPECT_EQ(series["pressure"], pressure);
        EXPECT_EQ(series["acceleration"], acceleration);
        // Two runs per series, because each insole has one sequence gap.
        EXPECT_EQ(run_count["pressure"], 2);
        EXPECT_EQ(run_count["acceleration"], 2);
    }
    // Each insole lost samples once; the left one also sent a frame with a bad CRC. Both marks
    // appear in both panels.
    EXPECT_EQ(count_of(svg, "class=\"gap\" data-connection=\"0x0040\""), 2u);
    EXPECT_EQ(count_of(svg, "class=\"gap\" data-connection=\"0x0041\""), 2u);
    EXPECT_EQ(count_of(svg, "class=\"crc-error\" data-connection=\"0x0040\""), 2u);
    EXPECT_EQ(count_of(svg, "class=\"crc-error\" data-connection=\"0x0041\""), 0u);
    // The axis label must appear exactly once in the whole picture.
    EXPECT_EQ(count_of(svg, ">Total load in N (sum of the 48 calibrated pressure channels)</text>"), 1u);

    // Rendering needs the external rsvg-convert program; without it the test is marked skipped,
    // but only after all the SVG checks above have run.
    if (!program_exists("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed (scripts/install-deps test)";
    auto render = run_command("rsvg-convert -o " + path("session.png") + " " + svg_path, path("rsvg"));
    EXPECT_EQ(render.status, 0) << render.err;
    // A PNG larger than 1000 bytes shows that rendering produced a picture rather than an empty
    // file.
    EXPECT_GT(std::filesystem::file_size(path("session.png")), 1000u);
}

TEST_F(CaptureTool, SummarySaysHowManyConnectionsItLeftOut) {
    // More connections than the summary tabulates (1024), each with one sample: those beyond are
    // not shown, but counted.
    SessionBuilder s;
    // Creates 1026 connections from handle 0x0100. The first 1024 run up to 0x04FF, which must
    // appear once, and the last two, 0x0500 and 0x0501, are only counted.
    for (uint16_t connection = 0x0100; connection < 0x0100 + 1026; ++connection) s.response(connection, session_sample(true, 1));
    std::string many = path("many.btsnoop");
    write_file(many, write_capture(CaptureKind::BtsnoopH4, s.packets));
    auto result = tool("summary " + many);
    ASSERT_EQ(result.status, 0) << result.err;
    // Each connection heading follows a newline, the first one included, since it comes after the
    // header line.
    EXPECT_EQ(count_of(result.out, "\nconnection 0x"), 1024u);
    EXPECT_EQ(count_of(result.out, "connection 0x04FF: left insole\n"), 1u);
    // Searching back from before the final newline finds where the last line begins; that line
    // must be the count of connections left out.
    EXPECT_EQ(result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1), "further connections, not tabulated: 2\n");
}

TEST_F(CaptureTool, BadInputNamesFileAndOffsetAndKeepsWhatCameBefore) {
    auto whole = write_capture(CaptureKind::BtsnoopH4, session_.packets);
    std::vector<TestPacket> all_but_last(session_.packets.begin(), session_.packets.end() - 1);
    // The capture without its last packet is as long as the offset where the last record begins,
    // and the difference is that record's length. A 40-byte record at byte 1000 would give "byte
    // 1000: truncated record: 40 bytes needed, 37 present".
    size_t last_record = write_capture(CaptureKind::BtsnoopH4, all_but_last).size();
    size_t last_len = whole.size() - last_record;
    // Cuts three bytes off the end, inside the last record.
    whole.erase(whole.end() - 3, whole.end());
    std::string cut = path("cut.btsnoop");
    write_file(cut, whole);
    auto result = tool("decode " + cut);
    EXPECT_EQ(result.status, 1);
    // Status 1 marks bad input, yet every line from the records before the cut is still written;
    // the count relies on the last packet giving exactly one expected line.
    EXPECT_EQ(lines_of(result.out).size(), session_.expected.size() - 1);
    EXPECT_EQ(result.err, "zris-capture: " + cut + ": byte " + std::to_string(last_record) +
                              ": truncated record: " + std::to_string(last_len) + " bytes needed, " +
                              std::to_string(last_len - 3) + " present\n");

    std::string text = path("notes.txt");
    // Three bytes of text match none of the known capture headers, so the error points at byte 0.
    write_file(text, {'h', 'i', '\n'});
    result = tool("summary " + text);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zris-capture: " + text + ": byte 0: not a btsnoop, pcap, pcapng or PacketLogger capture (unrecognised first bytes)\n");

    result = tool("decode " + path("missing.btsnoop"));
    EXPECT_EQ(result.status, 1);
    // The reason after "cannot open" is the system's text for a missing file.
    EXPECT_EQ(result.err, "zris-capture: " + path("missing.btsnoop") + ": cannot open: No such file or directory\n");
}

TEST_F(CaptureTool, HelpForTheToolAndEachCommand) {
    for (std::string args : {"--help", "decode --help", "csv --help", "summary --help", "plot --help"}) {
        SCOPED_TRACE(args);
        auto result = tool(args);
        EXPECT_EQ(result.status, 0);
        // The expected usage line names COMMAND for the tool's own help, and otherwise the
        // arguments up to their first space, which is the command.
        EXPECT_EQ(result.out.rfind("Usage: zris-capture " + (args == "--help" ? std::string("COMMAND") : args.substr(0, args.find(' '))), 0), 0u)
            << result.out;
    }
    auto result = tool("frobnicate x");
    // An unknown command is a usage error, so it exits with 2 rather than 1.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("zris-capture: unknown command \"frobnicate\"", 0), 0u);
}


// A connection whose samples do not name their side gets its loads once the insole has said which
// it is in its device info; before that its side and load cells are empty.
TEST_F(CaptureTool, LoadsNeedTheSideFromTheSamplesOrTheDeviceInfo) {
    SessionBuilder b;
    InsoleResp anonymous = session_sample(false, 1);
    // The samples name no side, so only the device info can supply it. It says right although it
    // arrives on the left connection's handle, and the table follows what the insole said.
    anonymous.sensor_data->device_id = DeviceId::DEVICE_NONE;
    InsoleResp info;
    info.device_info = DeviceInfo{DeviceId::DEVICE_RIGHT, "SN-0002", 17, "Model R", "1.2.3", "B", "abc123", "AA:BC"};
    b.response(LEFT_CONNECTION, anonymous);
    b.response(LEFT_CONNECTION, info);
    b.response(LEFT_CONNECTION, anonymous);
    std::string file = path("anonymous.pcap");
    write_file(file, write_capture(CaptureKind::PcapMicroLittle, b.packets));
    // -o is the short spelling of --out.
    auto result = tool("csv " + file + " -o " + path("tables"));
    ASSERT_EQ(result.status, 0) << result.err;
    auto rows = lines_of(read_file(path("tables/anonymous-connection-0040-pressure.csv")));
    // A header and two sample rows; the device info adds no row.
    ASSERT_EQ(rows.size(), 3u);
    const auto& ohms = anonymous.sensor_data->pressure_data->raw_pressure;
    for (size_t row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row);
        auto cells = cells_of(rows[row]);
        ASSERT_EQ(cells.size(), 4u + 3 * 48);
        EXPECT_EQ(cells[3], row == 1 ? "" : "right");
        for (size_t channel = 0; channel < 48; ++channel) {
            // Raw resistances appear in both rows. Only the row after the device info has side and
            // load cells; before it, those cells are empty.
            EXPECT_EQ(cells[4 + 48 + channel], std::to_string(ohms[channel]));
            EXPECT_EQ(cells[4 + 96 + channel], row == 1 ? "" : shortest(expected_load(ohms[channel], channel)));
        }
    }
}

TEST_F(CaptureTool, SummaryAsJson) {
    auto result = tool("summary --json " + capture_);
    ASSERT_EQ(result.status, 0) << result.err;
    // Keys sort alphabetically at every level and each message kind is listed even at zero, so
    // this fixes the whole JSON layout. The link-layer block is all zeros for this btsnoop
    // capture.
    EXPECT_EQ(result.out,
              R"j({"capture":")j" + json_text(capture_) + R"j(","connections":[)j"
              R"j({"bufferOverflows":0,"connection":64,"crcErrors":1,"droppedBytes":3,"firmwareUpdateCount":1,)j"
              R"j("firmwareUpdates":[{"chunkBytes":600,"chunks":2,"imageSize":600,"outcome":"completed"}],)j"
              R"j("fromInsole":{"batteryData":0,"deviceEvent":0,"deviceInfo":1,"deviceStatus":0,"empty":0,"errCode":0,)j"
              R"j("factoryConfig":0,"otaResp":5,"runtimeInfo":0,"sensorConfig":0,"sensorData":19},)j"
              R"j("linkProblems":0,"packetsLost":1,"sampleRateHz":50.0,"samples":19,"sequenceGaps":1,"side":"DEVICE_LEFT","subscriptions":0,)j"
              R"j("toInsole":{"empty":0,"getBattery":0,"getDeviceInfo":0,"getDeviceStatus":0,"getFactoryConfig":0,)j"
              R"j("getRuntimeInfo":0,"getSensorConfig":0,"otaCommand":3,"otaData":2,"setFactoryConfig":0,"setSensorConfig":1,)j"
              R"j("streamControl":1},"undecodableFrames":0},)j"
              R"j({"bufferOverflows":0,"connection":65,"crcErrors":0,"droppedBytes":0,"firmwareUpdateCount":0,)j"
              R"j("firmwareUpdates":[],)j"
              R"j("fromInsole":{"batteryData":0,"deviceEvent":0,"deviceInfo":0,"deviceStatus":0,"empty":0,"errCode":0,)j"
              R"j("factoryConfig":0,"otaResp":0,"runtimeInfo":0,"sensorConfig":0,"sensorData":18},)j"
              R"j("linkProblems":0,"packetsLost":2,"sampleRateHz":50.0,"samples":18,"sequenceGaps":1,"side":"DEVICE_RIGHT","subscriptions":0,)j"
              R"j("toInsole":{"empty":0,"getBattery":0,"getDeviceInfo":0,"getDeviceStatus":0,"getFactoryConfig":0,)j"
              R"j("getRuntimeInfo":0,"getSensorConfig":0,"otaCommand":0,"otaData":0,"setFactoryConfig":0,"setSensorConfig":1,)j"
              R"j("streamControl":1},"undecodableFrames":0}],)j"
              R"j("connectionsNotListed":0,"error":null,"format":"btsnoop (datalink 1002)",)j"
              R"j("linkLayer":{"badCrc":0,"connections":0,"control":0,"dataPackets":0,"empty":0,"encrypted":0,"malformed":0,)j"
              R"j("retransmissions":0},"linkProblemsElsewhere":0,"records":)j" +
                  std::to_string(session_.packets.size()) + R"j(,"recordsWithoutHci":0})j"
                                                            "\n");

#ifndef _WIN32  // where a file name can hold a quote
    // A side that is not known is null; a capture that stops early says where and why, and a
    // name that needs escapes gets them.
    std::string odd = path("odd \"name\".btsnoop");
    SessionBuilder b;
    InsoleReq battery;
    battery.get_battery = true;
    b.request(LEFT_CONNECTION, battery);
    auto bytes = write_capture(CaptureKind::BtsnoopH4, b.packets);
    // One battery request, then one extra zero byte, so the capture ends partway into a record.
    // The connection has no samples and no device info, so its side is null.
    bytes.push_back(0);
    write_file(odd, bytes);
    // Single quotes hand the name, with its space and double quotes, to the tool as one argument;
    // the JSON must put a backslash before each quote.
    result = tool("summary --json '" + odd + "'");
    // Status 1 for the cut capture, yet the JSON report is still written, with the error inside
    // it.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.rfind(R"({"capture":")" + path("odd \\\"name\\\".btsnoop") + R"(","connections":[)", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find(R"("side":null,)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(R"("error":{"message":"truncated record: )"), std::string::npos) << result.out;
#endif
}

// Which lines of the session a selection keeps, and the options that make it.
TEST_F(CaptureTool, FromToAndConnectionKeepAWindowAndAConnection) {
    const auto& all = session_.expected;
    // from is the time of the sixth expected item and to the time of the twenty-first. --from
    // keeps times at or after it, and --to keeps only times strictly before it.
    int64_t from = all[5].time_us, to = all[20].time_us;
    struct Case {
        std::string options;
        std::function<bool(const Expected&)> keeps;
    };
    const Case cases[] = {
        {"--from " + seconds_text(from), [&](const Expected& e) { return e.time_us >= from; }},
        {"--to " + seconds_text(to), [&](const Expected& e) { return e.time_us < to; }},
        {"--from " + seconds_text(from) + " --to " + seconds_text(to),
         [&](const Expected& e) { return e.time_us >= from && e.time_us < to; }},
        // Fewer decimals are whole tenths: the session starts on a whole second.
        {"--from 1765560000.1", [&](const Expected& e) { return e.time_us >= SESSION_START_US + 100000; }},
        {"--connection 0x0041", [](const Expected& e) { return e.connection == RIGHT_CONNECTION; }},
        {"--connection 64", [](const Expected& e) { return e.connection == LEFT_CONNECTION; }},
        {"--out " + path("ignored.jsonl") + " --connection 0x41", [](const Expected&) { return false; }},
        // A controller where the format names none matches nothing.
        {"--connection hci0:0x0040", [](const Expected&) { return false; }},
        {"--connection 0x0041 --to " + seconds_text(to),
         [&](const Expected& e) { return e.connection == RIGHT_CONNECTION && e.time_us < to; }},
    };
    // For each case, the connection and time are cut from every output line and compared, in
    // order, with those of the items the case keeps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto result = tool("decode " + capture_ + " " + c.options);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> wanted;
        for (const Expected& e : all) {
            if (c.keeps(e)) wanted.push_back(std::to_string(e.connection) + " " + seconds_text(e.time_us));
        }
        std::vector<std::string> got;
        for (const std::string& line : lines_of(result.out)) {
            // 13 and 7 are the lengths of the keys with their quotes and colons, so the offsets
            // land on the values.
            size_t connection = line.find("\"connection\":") + 13, time = line.find("\"time\":") + 7;
            got.push_back(line.substr(connection, line.find(',', connection) - connection) + " " +
                          line.substr(time, line.find_first_of(",}", time) - time));
        }
        EXPECT_EQ(got, wanted);
    }
    // Where the format names controllers, a connection may name one (in either spelling).
    std::string pcapng = path("session.pcapng");
    // Written with the packets as generated, so every packet sits on controller 0.
    write_file(pcapng, write_capture(CaptureKind::PcapngLittle, session_.packets));
    // "hci0:0x0041" and "hci0 65" name the same connection, the second quoted so the shell passes
    // it as one argument. A bare handle matches on any controller, and hci1 matches nothing.
    for (const char* choice : {"hci0:0x0041", "\"hci0 65\"", "0x0041", "hci1:0x0041"}) {
        SCOPED_TRACE(choice);
        auto result = tool("decode " + pcapng + " --connection " + choice);
        ASSERT_EQ(result.status, 0) << result.err;
        size_t wanted = std::string(choice).starts_with("hci1")
                            ? 0
                            : std::count_if(all.begin(), all.end(), [](const Expected& e) { return e.connection == RIGHT_CONNECTION; });
        EXPECT_EQ(lines_of(result.out).size(), wanted);
        EXPECT_EQ(count_of(result.out, "\"connection\":65,\"controller\":0,"), wanted);
    }
    // The window and the connection choose what the summary counts too.
    auto result = tool("summary " + capture_ + " --connection 0x0041 --from " + seconds_text(from));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(count_of(result.out, "\nconnection "), 1u) << result.out;
    EXPECT_NE(result.out.find("\nconnection 0x0041: right insole\n"), std::string::npos) << result.out;
}

TEST_F(CaptureTool, SeveralCapturesInOneRun) {
    std::filesystem::create_directories(dir_ / "other");
    // twin repeats capture_'s stem from another directory, and second holds the same packets as
    // pcap, so all three give the same tables under different names.
    std::string twin = path("other/session.btsnoop"), second = path("second.pcap");
    write_file(twin, write_capture(CaptureKind::BtsnoopH4, session_.packets));
    write_file(second, write_capture(CaptureKind::PcapMicroLittle, session_.packets));

    auto result = tool("csv " + capture_ + " " + twin + " " + second + " -o " + path("tables"));
    ASSERT_EQ(result.status, 0) << result.err;
    std::string first_table = read_file(path("tables/session-connection-0040-pressure.csv"));
    EXPECT_GT(lines_of(first_table).size(), 1u);
    // The repeated stem gets "-2", as table_names decides.
    EXPECT_EQ(read_file(path("tables/session-2-connection-0040-pressure.csv")), first_table);
    EXPECT_EQ(read_file(path("tables/second-connection-0040-pressure.csv")), first_table);
    // Another run into the same directory leaves the tables of other captures alone.
    ASSERT_EQ(tool("csv " + second + " -o " + path("tables") + " --to 1765560000").status, 0);
    // The second run must leave the tables named after the first capture unchanged.
    EXPECT_EQ(read_file(path("tables/session-connection-0040-pressure.csv")), first_table);

    // Lines of several captures name theirs; a summary has one report per capture.
    result = tool("decode " + capture_ + " " + second);
    ASSERT_EQ(result.status, 0) << result.err;
    auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2 * session_.expected.size());
    // With several captures, each line gains a "capture" key sorting between attHandle and
    // connection. The first line comes from the first capture and the last from the second.
    EXPECT_EQ(lines.front().rfind(R"({"attHandle":17,"capture":")" + json_text(capture_) + R"(","connection":64,)", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back().rfind(R"({"attHandle":17,"capture":")" + json_text(second) + R"(","connection":64,)", 0), 0u) << lines.back();
    // -o sends the summary to a file, leaving standard output empty.
    result = tool("summary -o " + path("summary.txt") + " " + capture_ + " " + second);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    std::string summary = read_file(path("summary.txt"));
    EXPECT_EQ(count_of(summary, "\nconnection 0x0040: left insole\n"), 2u) << summary;
    // The first mention of the second capture's name must begin a line and be its report header.
    EXPECT_EQ(summary.find(second + ": pcap"), summary.find("\n" + second) + 1) << summary;
    result = tool("summary --json " + capture_ + " " + path("missing.pcap") + " " + second);
    // A missing file in the middle gives status 1 and no line of its own; the two readable
    // captures are still reported, one JSON line each, in order.
    EXPECT_EQ(result.status, 1);
    lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind(R"({"capture":")" + json_text(second) + "\"", 0), 0u);
}

TEST(TableNames, AreTheStemsWithNumbersWhereTheyRepeat) {
    using capture::table_names;
    struct Case {
        std::vector<std::string> captures;
        std::vector<std::string> names;
    };
    // Names are file stems. The first use keeps the bare stem and later repeats get -2, -3 and so
    // on, skipping a number that another capture's own stem already holds; "-" is named stdin.
    const Case cases[] = {
        {{"logs/session.pklg"}, {"session"}},
        {{"a/session.pklg", "b/session.pklg", "c/session.pcap"}, {"session", "session-2", "session-3"}},
        {{"session.pklg", "session.pklg"}, {"session", "session-2"}},
        // A number already some capture's own stem is skipped.
        {{"a/session.pklg", "b/session.pklg", "session-2.pcap"}, {"session", "session-3", "session-2"}},
        {{"-", "stdin.btsnoop"}, {"stdin", "stdin-2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(table_names(c.captures), c.names);
}

TEST_F(CaptureTool, WrongCommandLinesSayWhatIsWrong) {
    struct Case {
        std::string args;
        std::string error;
    };
    // Starts with a space so each case can append it directly.
    const std::string file = " " + capture_;
    // Times take at most six decimals, with no sign, no trailing dot and no overflow, and --from
    // must be strictly earlier than --to. A connection is a decimal number or a 0x number of at
    // most 32 bits, optionally after hciN:; "0040" and a bare "hci1" are refused.
    const Case cases[] = {
        {"csv" + file, "-o DIR is needed"},
        {"csv" + file + " --out", "--out needs a value"},
        {"plot" + file, "-o OUT.svg is needed"},
        {"plot" + file + file + " -o " + path("x.svg"), "plot draws one capture at a time"},
        {"plot" + file + " --output " + path("x.svg"), "unknown option \"--output\""},
        {"decode --json" + file, "unknown option \"--json\""},
        {"decode", "which capture file? (\"-\" for standard input)"},
        {"decode - -", "standard input (\"-\") can be read once only"},
        {"decode -o a -o b" + file, "-o is given twice"},
        {"decode --from 1 --from 2" + file, "--from is given twice"},
        {"summary --from abc" + file, "--from \"abc\" is not a capture time"},
        {"summary --to 1765560000.1234567" + file, "--to \"1765560000.1234567\" is not a capture time"},
        {"summary --from -5" + file, "--from \"-5\" is not a capture time"},
        {"summary --from 99999999999999999999" + file, "--from \"99999999999999999999\" is not a capture time"},
        {"summary --from 1765560000. " + file, "--from \"1765560000.\" is not a capture time"},
        {"summary --from 5 --to 5" + file, "--from must come before --to"},
        {"summary --from 6 --to 5.5" + file, "--from must come before --to"},
        {"summary --connection 0040" + file, "--connection \"0040\" names no connection"},
        {"summary --connection 0x" + file, "--connection \"0x\" names no connection"},
        {"summary --connection 0x1FFFFFFFF" + file, "--connection \"0x1FFFFFFFF\" names no connection"},
        {"summary --connection hci:64" + file, "--connection \"hci:64\" names no connection"},
        {"summary --connection hci1" + file, "--connection \"hci1\" names no connection"},
        {"summary --connection -3" + file, "--connection \"-3\" names no connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto result = tool(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // Usage errors exit with 2, print nothing on standard output, and begin their message with
        // the program name.
        EXPECT_EQ(result.err.rfind("zris-capture: " + c.error, 0), 0u) << result.err;
    }
}

TEST_F(CaptureTool, VersionIsTheKits) {
    for (std::string args : {"--version", "csv --version"}) {
        // The version text is the same whether --version stands alone or follows a command.
        auto result = tool(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "zris-capture 0.4.0\n");
    }
}

}  // namespace
}  // namespace zris::testing
