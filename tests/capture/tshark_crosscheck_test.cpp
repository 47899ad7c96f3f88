// An independent dissector reads the same captures: the ATT packets it finds (time, direction,
// connection, opcode, handle, value) are exactly those the capture reader extracts, and every
// message the tool decodes sits on one of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "link/att_extractor.h"
#include "formats/open_capture.h"
#include "capture_decoder.h"
#include "capture_writer.h"
#include "gatt_session.h"
#include "formats/input_buffer.h"
#include "link/link_layer_tracker.h"
#include "recording_sink.h"
#include "run_command.h"
#include "test_session.h"

namespace zris::testing {
namespace {

// One ATT packet as "time|direction|connection|opcode|handle|value", in tshark's spelling.
using AttLine = std::string;

std::string hex_of(std::span<const uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : bytes) {
        out.push_back(DIGITS[byte >> 4]);
        out.push_back(DIGITS[byte & 0xF]);
    }
    return out;
}

std::string hex4(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

std::string time_text(int64_t time_us) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld000", static_cast<long long>(time_us / 1000000),
                  static_cast<long long>(time_us % 1000000));
    return text;
}

class CollectingSink final : public capture::AttSink {
public:
    std::vector<AttLine> lines;
    void on_att_value(const capture::AttValue& value) override {
        char opcode[8];
        std::snprintf(opcode, sizeof opcode, "0x%02x", value.opcode);
        lines.push_back(time_text(value.place.time_us) + "|" +
                        (value.place.direction == capture::Direction::InsoleToHost ? "1" : "0") + "|" +
                        hex4(value.place.connection) + "|" + opcode + "|" + hex4(value.handle) + "|" + hex_of(value.value));
    }
    void on_link_problem(const capture::LinkPlace&, std::string_view problem) override {
        if (problem != "encrypted link: its packets are counted, not decoded") ADD_FAILURE() << "link problem: " << problem;
    }
};

std::vector<AttLine> ours(const std::vector<uint8_t>& bytes) {
    capture::MemorySource source(bytes);
    capture::InputBuffer input(source, capture::MAX_RECORD_LEN);
    auto opened = capture::open_capture(input);
    if (!opened) {
        ADD_FAILURE() << opened.error().message;
        return {};
    }
    capture::RecordReader& reader = **opened;
    capture::AttExtractor extractor;
    capture::LinkLayerTracker link_layer;
    CollectingSink sink;
    capture::CaptureRecord record;
    for (;;) {
        auto step = reader.next(record);
        if (!step || *step == capture::ReadStep::End) break;
        if (record.type == capture::PacketType::LinkLayer) {
            link_layer.push(record, extractor, sink);
        } else {
            extractor.push(record, sink);
        }
    }
    return sink.lines;
}

// tshark gives the direction as frame.p2p_dir, through the monitor opcode (4 sent, 5 received),
// the pcapng packet flags (1 inbound, 2 outbound), the PacketLogger type (2 sent, 3 received) or
// the sniffer header's direction (1 from the central) or the RF header's PDU type (2 from the
// central, 3 from the peripheral). The connection is the ACL handle or the
// access address. Packets the link layer would not take (bad CRC, retransmitted) are left out, and
// so is the encrypted test connection, whose ciphertext tshark, without its keys, dissects as if
// it were plain.
std::vector<AttLine> theirs(const std::string& file, const std::string& scratch) {
    auto result = run_command(
        "tshark -r " + file +
            " -Y '(btatt.opcode == 0x12 || btatt.opcode == 0x1b || btatt.opcode == 0x1d || btatt.opcode == 0x52)"
            " && !btle.crc.incorrect && !nordic_ble.crc.bad && !btle.retransmit && !(btle.access_address == 0x50c0ffee)'"
            " -T fields -E separator='|' -e frame.time_epoch -e frame.p2p_dir -e hci_mon.opcode"
            " -e bthci_acl.chandle -e btatt.opcode -e btatt.handle -e btatt.value"
            " -e frame.packet_flags_direction -e packetlogger.type -e btle.access_address -e nordic_ble.direction -e btle_rf.pdu_type",
        scratch);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<AttLine> lines;
    for (const std::string& line : lines_of(result.out)) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
        fields.resize(12);
        auto direction_from = [](const std::string& field, const char* sent, const char* received) {
            return field == sent ? "0" : field == received ? "1" : "";
        };
        std::string direction = fields[1] + direction_from(fields[2], "4", "5") + direction_from(fields[7], "2", "1") +
                                direction_from(fields[8], "0x02", "0x03") + direction_from(fields[10], "1", "0") +
                                direction_from(fields[11], "2", "3");
        std::string connection = fields[3] + fields[9];
        lines.push_back(fields[0] + "|" + direction + "|" + connection + "|" + fields[4] + "|" + fields[5] + "|" + fields[6]);
    }
    return lines;
}

class TsharkAgrees : public ::testing::TestWithParam<CaptureKind> {};

TEST_P(TsharkAgrees, OnEveryAttPacket) {
    if (!program_exists("tshark")) GTEST_SKIP() << "tshark is not installed (scripts/install-deps test)";
    auto dir = scratch_directory("tshark_crosscheck");
    std::string file = (dir / (kind_name(GetParam()) + ".cap")).string();
    Session session = make_session();
    auto bytes = write_capture(GetParam(), session.packets);
    write_file(file, bytes);

    auto expected = theirs(file, (dir / "tshark").string());
    auto got = ours(bytes);
    auto joined = [](const std::vector<AttLine>& lines) {
        std::string out;
        for (const AttLine& line : lines) out += line.substr(0, 60) + "\n";
        return out;
    };
    ASSERT_EQ(expected.size(), got.size()) << "tshark:\n" << joined(expected) << "ours:\n" << joined(got);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(expected[i], got[i]) << "ATT packet " << i;

    // Every decoded line of the tool lies on a packet tshark saw: same time, connection and handle.
    std::set<std::string> places;
    for (const AttLine& line : expected) {
        std::stringstream in(line);
        std::vector<std::string> f;
        for (std::string field; std::getline(in, field, '|');) f.push_back(field);
        places.insert(f[0].substr(0, f[0].size() - 3) + "|" + std::to_string(std::stoul(f[2], nullptr, 16)) + "|" +
                      std::to_string(std::stoul(f[4], nullptr, 16)));
    }
    auto decoded = run_command(std::string(ZRIS_CAPTURE_TOOL) + " decode " + file, (dir / "tool").string());
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    size_t lines = 0;
    for (const std::string& line : lines_of(decoded.out)) {
        if (line.find("\"linkProblem\"") != std::string::npos) continue;  // the encrypted link's, on no ATT packet
        // {"attHandle":14,"connection":64,...,"time":1765560000.000250} and, for errors, more after "time"
        auto number_after = [&](const std::string& key) {
            size_t at = line.find("\"" + key + "\":");
            if (at == std::string::npos) return std::string("?");
            at += key.size() + 3;
            return line.substr(at, line.find_first_not_of("0123456789.", at) - at);
        };
        std::string place = number_after("time") + "|" + number_after("connection") + "|" + number_after("attHandle");
        EXPECT_TRUE(places.count(place)) << line;
        ++lines;
    }
    EXPECT_EQ(lines, session.expected.size());
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

// tshark reads the advertising and the discovery of a host stack's session on its own: the
// manufacturer data each connection's peer advertised, the ATT values on handles whose UUID
// discovery showed to be TX or RX, and the writes to CCCDs. The tool names each connection's
// samples with the side those payloads give, decodes exactly the values on TX and RX, and counts
// exactly those writes as subscriptions.
class TsharkAgreesOnGatt : public ::testing::TestWithParam<CaptureKind> {};

TEST_P(TsharkAgreesOnGatt, OnTheSideAndTheInsoleHandlesOfAHostStacksSession) {
    if (!program_exists("tshark")) GTEST_SKIP() << "tshark is not installed (scripts/install-deps test)";
    auto dir = scratch_directory("tshark_gatt_crosscheck");
    std::string file = (dir / (kind_name(GetParam()) + ".cap")).string();
    auto bytes = write_capture(GetParam(), make_gatt_session(true).packets);
    write_file(file, bytes);
    // HCI events and ACL, or advertising and data PDUs over the air (those the link layer takes).
    auto result = run_command("tshark -r " + file +
                                  " -Y '!btle.crc.incorrect && !nordic_ble.crc.bad && !btle.retransmit"
                                  " && !(btle.access_address == 0x50c0ffee)'"
                                  " -T fields -E separator='|' -e bthci_evt.le_meta_subevent -e btle.advertising_header.pdu_type"
                                  " -e bthci_evt.bd_addr -e btle.advertising_address -e bthci_evt.le_peer_rpa"
                                  " -e bthci_evt.connection_handle -e btle.link_layer_data.access_address"
                                  " -e btcommon.eir_ad.entry.company_id -e btcommon.eir_ad.entry.data"
                                  " -e btatt.opcode -e btatt.handle -e btatt.uuid16 -e btatt.uuid128"
                                  " -e bthci_acl.chandle -e btle.access_address",
                              (dir / "tshark").string());
    ASSERT_EQ(result.status, 0) << result.err;
    bool air = GetParam() >= CaptureKind::AirRfPcap;
    auto connection_of = [&](uint32_t handle) { return air ? air::access_address_of(handle) : handle; };
    std::map<std::string, std::string> advertised;                // address to "company=data,..."
    std::map<unsigned long, std::string> advertised_by_connection;  // what the connection's peer advertised
    std::set<std::pair<unsigned long, unsigned long>> insole_handles;
    std::vector<std::pair<uint32_t, uint16_t>> subscriptions;
    for (const std::string& line : lines_of(result.out)) {
        auto f = split(line, '|');
        f.resize(15);
        std::string kind = f[0] + f[1], address = f[2] + f[3], connection = f[5] + f[6];
        if (kind == "0x02" || kind == "0x0d" || kind == "0x00" || kind == "0x07") {
            auto companies = split(f[7], ','), data = split(f[8], ',');
            std::string entries;
            for (size_t i = 0; i < companies.size() && i < data.size(); ++i) entries += (i ? "," : "") + companies[i] + "=" + data[i];
            advertised[address] = entries;
        } else if (kind == "0x01" || kind == "0x0a" || kind == "0x05") {
            for (const std::string& peer : {address, f[4]}) {
                if (advertised.count(peer)) advertised_by_connection[std::stoul(connection, nullptr, 16)] = advertised[peer];
            }
        } else if (!f[9].empty() && !f[10].empty()) {
            auto on = static_cast<uint32_t>(std::stoul(f[13] + f[14], nullptr, 16));
            auto handle = static_cast<uint16_t>(std::stoul(f[10], nullptr, 16));
            bool value = f[9] == "0x12" || f[9] == "0x1b" || f[9] == "0x1d" || f[9] == "0x52";
            if (value && (f[12] == "9c3f7e150002ae21bf630242ac130002" || f[12] == "9c3f7e150003ae21bf630242ac130002")) {
                insole_handles.insert({on, handle});
            }
            if (f[9] == "0x12" && f[11] == "0x2902") subscriptions.emplace_back(on, handle);
        }
    }
    // Left by its current identifier's code 1; right by the legacy identifier's 3, the current one's 7 being no side.
    EXPECT_EQ(advertised_by_connection, (std::map<unsigned long, std::string>{{connection_of(LEFT_CONNECTION), "0x4556=01ff"},
                                                                              {connection_of(RIGHT_CONNECTION), "0x4556=07,0x5202=03"}}));

    RecordingSink sink;
    capture::MemorySource source(bytes);
    capture::decode_capture(source, sink);
    std::set<std::pair<unsigned long, unsigned long>> decoded_handles;
    for (const Expected& item : sink.items) {
        decoded_handles.insert({item.connection, item.att_handle});
        const auto* message = std::get_if<InsoleResp>(&item.what);
        if (!message || !message->sensor_data) continue;
        EXPECT_EQ(item.side, item.connection == connection_of(LEFT_CONNECTION) ? DeviceId::DEVICE_LEFT : DeviceId::DEVICE_RIGHT);
    }
    EXPECT_EQ(decoded_handles, insole_handles);
    EXPECT_EQ(sink.subscriptions, subscriptions);
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Capture, TsharkAgrees, ::testing::ValuesIn(ALL_CAPTURE_KINDS),
                         [](const auto& info) { return kind_name(info.param); });
// tshark needs the direction in the header to tell retransmissions and put fragments together.
INSTANTIATE_TEST_SUITE_P(OverTheAir, TsharkAgrees,
                         ::testing::Values(CaptureKind::AirRfPcapng, CaptureKind::AirSnifferPcap, CaptureKind::AirSnifferPcapng),
                         [](const auto& info) { return kind_name(info.param); });
INSTANTIATE_TEST_SUITE_P(Capture, TsharkAgreesOnGatt, ::testing::ValuesIn(ALL_CAPTURE_KINDS),
                         [](const auto& info) { return kind_name(info.param); });
// Over the air tshark takes the advertising channel's CRC verdict from the sniffer's header only.
INSTANTIATE_TEST_SUITE_P(OverTheAir, TsharkAgreesOnGatt,
                         ::testing::Values(CaptureKind::AirSnifferPcap, CaptureKind::AirSnifferPcapng),
                         [](const auto& info) { return kind_name(info.param); });

}  // namespace
}  // namespace zris::testing
