// The zris-capture program run on captures written here: its lines, tables, summary and picture
// hold exactly the samples and messages that were put in.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "capture_writer.h"
#include "gatt_session.h"
#include "run_command.h"
#include "test_session.h"

namespace zris::testing {
namespace {

const std::string TOOL = ZRIS_CAPTURE_TOOL;

std::string seconds_text(int64_t time_us) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(time_us / 1000000),
                  static_cast<long long>(time_us % 1000000));
    return text;
}

class CaptureTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_directory("capture_tool_test");
        session_ = make_session();
        capture_ = path("session.btsnoop");
        write_file(capture_, write_capture(CaptureKind::BtsnoopH4, session_.packets));
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    CommandResult tool(const std::string& args) { return run_command(TOOL + " " + args, path("cmd")); }

    // The samples put in for one connection, with the capture time of each.
    std::vector<std::pair<int64_t, SensorData>> samples_of(uint16_t connection) const {
        std::vector<std::pair<int64_t, SensorData>> samples;
        for (const Expected& item : session_.expected) {
            const auto* message = std::get_if<InsoleResp>(&item.what);
            if (item.connection == connection && message && message->sensor_data) {
                samples.emplace_back(item.time_us, *message->sensor_data);
            }
        }
        return samples;
    }

    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    Session session_;
    std::string capture_;
};

TEST_F(CaptureTool, DecodeWritesOneLinePerFrameOrGarbageRun) {
    auto result = tool("decode " + capture_);
    ASSERT_EQ(result.status, 0) << result.err;
    auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), session_.expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const Expected& want = session_.expected[i];
        const char* kind = std::holds_alternative<InsoleResp>(want.what)     ? "\"insoleResp\":{"
                           : std::holds_alternative<InsoleReq>(want.what)    ? "\"insoleReq\":{"
                           : std::holds_alternative<Expected::BadCrc>(want.what) ? "\"crcMismatch\":{"
                                                                                  : "\"droppedBytes\":{";
        SCOPED_TRACE(lines[i]);
        EXPECT_NE(lines[i].find(kind), std::string::npos);
        std::string place = "{\"attHandle\":" + std::to_string(want.att_handle) + ",\"connection\":" +
                            std::to_string(want.connection);
        EXPECT_EQ(lines[i].rfind(place, 0), 0u);
        EXPECT_NE(lines[i].find("\"time\":" + seconds_text(want.time_us)), std::string::npos);
    }
    // A few whole lines, as a reader of the output sees them.
    auto has_line = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has_line(R"({"attHandle":14,"connection":64,"direction":"insoleToHost","droppedBytes":{"bytes":"010203","count":3},"time":1765560000.088500})"));
    EXPECT_TRUE(has_line(R"({"attHandle":17,"connection":64,"direction":"hostToInsole","insoleReq":{"msgId":100,"otaCommand":{"cmd":"OTA_CMD_START","fwCrc32":3405705229,"fwSize":600}},"time":1765560000.454000})"));
    EXPECT_TRUE(has_line(R"({"attHandle":14,"connection":64,"direction":"insoleToHost","insoleResp":{"msgId":7,"otaResp":{"offset":512,"state":"DOWNLOADING"}},"time":1765560000.455250})"));
    EXPECT_TRUE(has_line(R"({"attHandle":17,"connection":64,"direction":"hostToInsole","insoleReq":{"msgId":104,"otaCommand":{"cmd":"OTA_CMD_REBOOT"}},"time":1765560000.456750})"));

    auto from_stdin = tool("decode - < " + capture_);
    EXPECT_EQ(from_stdin.status, 0);
    EXPECT_EQ(from_stdin.out, result.out);
}

// Formats that can hold several controllers name one on every line, the first one's too, so that
// a script can key connections by the pair from the first line on; the formats that hold one
// controller keep the lines they always had.
TEST_F(CaptureTool, EveryLineNamesItsControllerWhereTheFormatCanHoldSeveral) {
    std::vector<TestPacket> packets = session_.packets;
    for (TestPacket& packet : packets) {
        bool right = packet.type == H4Type::Acl && packet.bytes.size() >= 2 && packet.bytes[0] == RIGHT_CONNECTION;
        packet.controller = right ? 1 : 0;
    }
    struct Case {
        CaptureKind kind;
        bool names_controllers;
    };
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
            EXPECT_EQ(lines[i].find("\"controller\":"), format.names_controllers ? lines[i].find(controller) : std::string::npos)
                << lines[i];
        }
        if (!format.names_controllers) continue;
        result = tool("summary " + capture);
        EXPECT_NE(result.out.find("\nconnection hci0 0x0040: left insole\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("\nconnection hci1 0x0041: right insole\n"), std::string::npos) << result.out;
    }
    // The same line as in btsnoop, with the controller where it sorts.
    std::string btsnoop_line = lines_of(tool("decode " + capture_).out)[0];
    std::string pcapng_line = lines_of(tool("decode " + path(kind_name(CaptureKind::PcapngLittle))).out)[0];
    EXPECT_EQ(pcapng_line, btsnoop_line.insert(btsnoop_line.find("\"direction\""), "\"controller\":0,"));
}

TEST_F(CaptureTool, CsvRowsAreTheSamplesPutIn) {
    auto result = tool("csv " + capture_ + " --out " + path("tables"));
    ASSERT_EQ(result.status, 0) << result.err;
    for (uint16_t connection : {LEFT_CONNECTION, RIGHT_CONNECTION}) {
        SCOPED_TRACE(connection);
        std::string prefix = path("tables/connection-00") + (connection == LEFT_CONNECTION ? "40" : "41");
        auto pressure = lines_of(read_file(prefix + "-pressure.csv"));
        auto imu = lines_of(read_file(prefix + "-imu.csv"));
        auto battery = lines_of(read_file(prefix + "-battery.csv"));
        auto shear = lines_of(read_file(prefix + "-shear.csv"));
        auto samples = samples_of(connection);
        ASSERT_EQ(pressure.size(), samples.size() + 1);
        ASSERT_EQ(imu.size(), samples.size() + 1);
        EXPECT_EQ(pressure[0].substr(0, 64), "capture_time,seq_num,timestamp_ms,pressure_0,pressure_1,pressure");
        EXPECT_EQ(battery[0], "capture_time,seq_num,timestamp_ms,battery_pct,voltage_mv,status");
        size_t battery_row = 1;
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto& [time, sample] = samples[i];
            std::string lead = seconds_text(time) + "," + std::to_string(sample.seq_num) + "," +
                               std::to_string(sample.timestamp_ms);
            std::string row = lead;
            for (int32_t value : sample.pressure_data->pressure) row.append(",").append(std::to_string(value));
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
        EXPECT_EQ(battery_row, battery.size());
    }
}

TEST_F(CaptureTool, PayloadsThatAreNoMessageGetALineSayingWhy) {
    // Well-framed payloads: field 1 with the wrong wire type, a battery status without a name, and
    // the same wire-type fault in a request.
    auto frame = [](std::vector<uint8_t> payload) { return encode_frame(payload, sender_header(DEVICE_LEFT)).value(); };
    SessionBuilder b;
    b.send(LEFT_CONNECTION, true, OP_NOTIFY, frame({0x0A, 0x00}));
    b.send(LEFT_CONNECTION, true, OP_NOTIFY, frame({0x62, 0x02, 0x18, 0x07}));
    b.send(LEFT_CONNECTION, false, OP_WRITE_COMMAND, frame({0x0A, 0x00}));
    std::string file = path("undecodable.pcap");
    write_file(file, write_capture(CaptureKind::PcapMicroBig, b.packets));
    auto result = tool("decode " + file);
    ASSERT_EQ(result.status, 0) << result.err;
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
        for (bool discovery : {true, false}) {
            SCOPED_TRACE(kind_name(kind) + (discovery ? " discovered" : " cached"));
            std::string file = path("gatt.cap");
            write_file(file, write_capture(kind, make_gatt_session(discovery).packets));
            auto result = tool("summary " + file);
            ASSERT_EQ(result.status, 0) << result.err;
            for (std::string line : {"connection hci0 0x0040: left insole\n", "connection hci0 0x0041: right insole\n"}) {
                EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
            }
            std::string clean = "  crc errors: 0, undecodable frames: 0, dropped bytes: 0, buffer overflows: 0, link problems: 0\n"
                                "  subscriptions: 2\n";
            size_t first = result.out.find(clean);
            EXPECT_NE(first, std::string::npos) << result.out;
            EXPECT_NE(result.out.find(clean, first + 1), std::string::npos) << result.out;
        }
    }
}

TEST_F(CaptureTool, AirCapturesShowAccessAddressesAndWhatTheLinkLayerLeftOut) {
    std::string air = path("air.pcapng");
    write_file(air, write_capture(CaptureKind::AirSnifferPcapng, session_.packets));
    auto result = tool("summary " + air);
    ASSERT_EQ(result.status, 0) << result.err;
    auto lines = lines_of(result.out);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind(air + ": pcapng, ", 0), 0u) << lines[0];
    // Three connections were set up: two insoles and the encrypted one; nine control PDUs went by.
    EXPECT_EQ(lines[1].rfind("link layer: 3 connections set up, ", 0), 0u) << lines[1];
    for (const char* part : {" retransmissions dropped, ", " and 9 control PDUs passed over, ", " encrypted packets not decoded, ",
                             " packets with a bad CRC skipped, 0 malformed"}) {
        EXPECT_NE(lines[1].find(part), std::string::npos) << part;
    }
    // Each connection as its CONNECT_IND set it up; pcapng names the interface.
    for (const char* link : {"0x71764140", "0x71764141", "0x50C0FFEE"}) {
        EXPECT_NE(result.out.find("\n  connection hci0 " + std::string(link) +
                                         " set up: central 16:15:14:13:12:11 (public), peripheral 26:25:24:23:22:21 (random)\n"),
                  std::string::npos)
            << link;
    }
    EXPECT_EQ(lines[5], "connection hci0 0x71764140: left insole");
    EXPECT_NE(result.out.find("connection hci0 0x71764141: right insole\n"), std::string::npos);
    EXPECT_NE(result.out.find("connection hci0 0x50C0FFEE: side not seen\n"), std::string::npos);

    result = tool("csv " + air + " --out " + path("tables"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(path("tables/hci0-connection-71764140-pressure.csv")));
    EXPECT_TRUE(std::filesystem::exists(path("tables/hci0-connection-71764141-imu.csv")));
}

// Every element of the SVG that starts with `start`, up to its closing "/>".
std::vector<std::string> elements(const std::string& svg, const std::string& start) {
    std::vector<std::string> out;
    for (size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        out.push_back(svg.substr(at, svg.find("/>", at) - at));
    }
    return out;
}

std::string attribute(const std::string& element, const std::string& name) {
    size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    at += name.size() + 3;
    return element.substr(at, element.find('"', at) - at);
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(CaptureTool, PlotPointsAreTheSamplesAndTheSvgRenders) {
    std::string svg_path = path("session.svg");
    auto result = tool("plot " + capture_ + " -o " + svg_path);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string svg = read_file(svg_path);
    int64_t start = samples_of(LEFT_CONNECTION).front().first;  // the left insole speaks first
    for (uint16_t connection : {LEFT_CONNECTION, RIGHT_CONNECTION}) {
        std::string name = connection == LEFT_CONNECTION ? "0x0040" : "0x0041";
        std::string side = connection == LEFT_CONNECTION ? "left" : "right";
        SCOPED_TRACE(name);
        std::string pressure, acceleration;
        for (const auto& [time, sample] : samples_of(connection)) {
            int64_t total = 0;
            for (int32_t value : sample.pressure_data->pressure) total += value;
            pressure += seconds_text(time - start) + "," + std::to_string(total) + " ";
            acceleration += seconds_text(time - start) + "," + std::to_string(sample.imu_data->acc_z / 2048) + " ";
        }
        pressure.pop_back();
        acceleration.pop_back();
        // A series breaks into one polyline per run between sequence gaps; joined, the runs hold
        // every sample.
        std::map<std::string, std::string> series;
        std::map<std::string, int> run_count;
        for (const std::string& run : elements(svg, "<polyline ")) {
            if (attribute(run, "data-connection") != name) continue;
            EXPECT_EQ(attribute(run, "data-side"), side);
            std::string& joined = series[attribute(run, "class")];
            joined.append(joined.empty() ? "" : " ").append(attribute(run, "data-points"));
            ++run_count[attribute(run, "class")];
        }
        EXPECT_EQ(series["pressure"], pressure);
        EXPECT_EQ(series["acceleration"], acceleration);
        EXPECT_EQ(run_count["pressure"], 2);
        EXPECT_EQ(run_count["acceleration"], 2);
    }
    // Each insole lost samples once; the left one also sent a frame with a bad CRC. Both marks
    // appear in both panels.
    EXPECT_EQ(count_of(svg, "class=\"gap\" data-connection=\"0x0040\""), 2u);
    EXPECT_EQ(count_of(svg, "class=\"gap\" data-connection=\"0x0041\""), 2u);
    EXPECT_EQ(count_of(svg, "class=\"crc-error\" data-connection=\"0x0040\""), 2u);
    EXPECT_EQ(count_of(svg, "class=\"crc-error\" data-connection=\"0x0041\""), 0u);

    if (!program_exists("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed (scripts/install-deps test)";
    auto render = run_command("rsvg-convert -o " + path("session.png") + " " + svg_path, path("rsvg"));
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_GT(std::filesystem::file_size(path("session.png")), 1000u);
}

TEST_F(CaptureTool, SummarySaysHowManyConnectionsItLeftOut) {
    // More connections than the summary tabulates (1024), each with one sample: those beyond are
    // not shown, but counted.
    SessionBuilder s;
    for (uint16_t connection = 0x0100; connection < 0x0100 + 1026; ++connection) s.response(connection, session_sample(true, 1));
    std::string many = path("many.btsnoop");
    write_file(many, write_capture(CaptureKind::BtsnoopH4, s.packets));
    auto result = tool("summary " + many);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(count_of(result.out, "\nconnection 0x"), 1024u);
    EXPECT_EQ(count_of(result.out, "connection 0x04FF: left insole\n"), 1u);
    EXPECT_EQ(result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1), "further connections, not tabulated: 2\n");
}

TEST_F(CaptureTool, BadInputNamesFileAndOffsetAndKeepsWhatCameBefore) {
    auto whole = write_capture(CaptureKind::BtsnoopH4, session_.packets);
    std::vector<TestPacket> all_but_last(session_.packets.begin(), session_.packets.end() - 1);
    size_t last_record = write_capture(CaptureKind::BtsnoopH4, all_but_last).size();
    size_t last_len = whole.size() - last_record;
    whole.erase(whole.end() - 3, whole.end());
    std::string cut = path("cut.btsnoop");
    write_file(cut, whole);
    auto result = tool("decode " + cut);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(lines_of(result.out).size(), session_.expected.size() - 1);
    EXPECT_EQ(result.err, "zris-capture: " + cut + ": byte " + std::to_string(last_record) +
                              ": truncated record: " + std::to_string(last_len) + " bytes needed, " +
                              std::to_string(last_len - 3) + " present\n");

    std::string text = path("notes.txt");
    write_file(text, {'h', 'i', '\n'});
    result = tool("summary " + text);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zris-capture: " + text + ": byte 0: not a btsnoop, pcap, pcapng or PacketLogger capture (unrecognised first bytes)\n");

    result = tool("decode " + path("missing.btsnoop"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zris-capture: " + path("missing.btsnoop") + ": cannot open: No such file or directory\n");
}

TEST_F(CaptureTool, HelpForTheToolAndEachCommand) {
    for (std::string args : {"--help", "decode --help", "csv --help", "summary --help", "plot --help"}) {
        SCOPED_TRACE(args);
        auto result = tool(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.rfind("Usage: zris-capture " + (args == "--help" ? std::string("COMMAND") : args.substr(0, args.find(' '))), 0), 0u)
            << result.out;
    }
    auto result = tool("frobnicate x");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("zris-capture: unknown command \"frobnicate\"", 0), 0u);
}

}  // namespace
}  // namespace zris::testing
