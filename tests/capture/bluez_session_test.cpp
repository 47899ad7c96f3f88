// Captures no code of ours wrote: btmon's and dumpcap's record of the bleak host example over
// BlueZ with a left and a right virtual insole (fixtures/bluez/README.md). The insoles' own record
// of every sample frame they sent is the truth: cut by hand and parsed by libprotobuf, each sample
// comes out of the tool once and in order, on the connection whose peer advertised that side (as
// tshark reads the advertising), with the summary naming the side, dropping no byte and counting
// BlueZ's writes to the descriptors that turn on Service Changed indications and TX notifications.

#include <gtest/gtest.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "insole.pb.h"
#include "run_command.h"

namespace zris::testing {
namespace {

namespace pb = zris_bench;
using google::protobuf::Struct;
using google::protobuf::Value;

constexpr unsigned LEFT_CONNECTION = 0x0001, RIGHT_CONNECTION = 0x0002;

std::string fixture(const std::string& name) { return std::string(BLUEZ_FIXTURES) + "/" + name; }

Struct parsed_json(const std::string& text) {
    Struct parsed;
    auto status = google::protobuf::util::JsonStringToMessage(text, &parsed);
    EXPECT_TRUE(status.ok()) << status.ToString() << ": " << text.substr(0, 200);
    return parsed;
}

const Value& member(const Struct& object, const std::string& key) {
    static const Value absent;
    auto found = object.fields().find(key);
    return found == object.fields().end() ? absent : found->second;
}

// A recorded frame: "VLMR", version 2, type, payload length (u16 LE), three id bytes, the payload
// and a two-byte CRC.
std::string payload_of(const std::string& hex) {
    constexpr size_t HEADER_LEN = 11, CRC_LEN = 2;
    std::string frame;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        frame.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    if (frame.size() < HEADER_LEN + CRC_LEN || frame.compare(0, 5, "VLMR\x02") != 0) {
        ADD_FAILURE() << "not a version-2 frame: " << hex.substr(0, 40);
        return {};
    }
    size_t length = static_cast<uint8_t>(frame[6]) | static_cast<size_t>(static_cast<uint8_t>(frame[7])) << 8;
    EXPECT_EQ(frame.size(), HEADER_LEN + length + CRC_LEN) << hex.substr(0, 40);
    return frame.substr(HEADER_LEN, length);
}

// The samples one insole recorded sending. They carry calibrated pressures, so the tool's filling
// of an empty calibrated array from the raw one does not come into play.
std::vector<pb::InsoleResp> sent_samples(const Struct& record, const std::string& side) {
    std::vector<pb::InsoleResp> samples;
    for (const Value& frame : member(record, side).list_value().values()) {
        EXPECT_TRUE(samples.emplace_back().ParseFromString(payload_of(frame.string_value())));
    }
    return samples;
}

// The decoded responses that carry a sample, per connection, read back by libprotobuf; every
// decoded line carries a message (no bad frame, lost byte or link trouble).
std::map<unsigned, std::vector<pb::InsoleResp>> decoded_samples(const std::string& decoded) {
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = true;  // the derived IMU values, which are not on the wire
    std::map<unsigned, std::vector<pb::InsoleResp>> samples;
    for (const std::string& line : lines_of(decoded)) {
        Struct fields = parsed_json(line);
        EXPECT_TRUE(fields.fields().count("insoleResp") || fields.fields().count("insoleReq")) << line;
        const Struct& response = member(fields, "insoleResp").struct_value();
        if (!response.fields().count("sensorData")) continue;
        std::string text;
        EXPECT_TRUE(google::protobuf::util::MessageToJsonString(response, &text).ok());
        auto connection = static_cast<unsigned>(member(fields, "connection").number_value());
        pb::InsoleResp& message = samples[connection].emplace_back();
        EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(text, &message, options).ok()) << line;
    }
    return samples;
}

// "side, subscriptions, dropped bytes" per connection of the JSON summary.
std::map<unsigned, std::string> summarised(const std::string& summary) {
    std::map<unsigned, std::string> connections;
    Struct fields_of_summary = parsed_json(summary);
    for (const Value& link : member(fields_of_summary, "connections").list_value().values()) {
        const Struct& fields = link.struct_value();
        std::ostringstream text;
        text << member(fields, "side").string_value() << ", " << member(fields, "subscriptions").number_value()
             << " subscriptions, " << member(fields, "droppedBytes").number_value() << " bytes dropped";
        connections[static_cast<unsigned>(member(fields, "connection").number_value())] = text.str();
    }
    return connections;
}

// "company=payload,..." of the manufacturer data each connection's peer advertised, as tshark reads
// the LE advertising reports and the connection-complete events.
std::map<unsigned long, std::string> advertised_by_connection(const std::string& file, const std::string& scratch) {
    auto result = run_command("tshark -r \"" + file +
                                  "\" -Y 'bthci_evt.le_meta_subevent == 0x01 || bthci_evt.le_meta_subevent == 0x02'"
                                  " -T fields -E separator='|' -e bthci_evt.le_meta_subevent -e bthci_evt.bd_addr"
                                  " -e bthci_evt.connection_handle -e btcommon.eir_ad.entry.company_id"
                                  " -e btcommon.eir_ad.entry.data",
                              scratch);
    EXPECT_EQ(result.status, 0) << result.err;
    std::map<std::string, std::string> advertised;  // address to its manufacturer data
    std::map<unsigned long, std::string> by_connection;
    for (const std::string& line : lines_of(result.out)) {
        auto f = split(line, '|');
        f.resize(5);
        if (f[0] == "0x02") {
            auto companies = split(f[3], ','), data = split(f[4], ',');
            std::string entries;
            for (size_t i = 0; i < companies.size() && i < data.size(); ++i) {
                entries += (i ? "," : "") + companies[i] + "=" + data[i];
            }
            if (!entries.empty()) advertised[f[1]] = entries;  // a scan response without it leaves it be
        } else if (advertised.count(f[1])) {
            by_connection[std::stoul(f[2], nullptr, 16)] = advertised[f[1]];
        }
    }
    return by_connection;
}

class BluezSession : public ::testing::TestWithParam<const char*> {};

TEST_P(BluezSession, HoldsEverySampleTheInsolesSentOnTheirAdvertisedSides) {
    auto dir = scratch_directory("bluez_session");
    std::string file = fixture(GetParam());
    auto tool = [&](const std::string& command) {
        return run_command(std::string(ZRIS_CAPTURE_TOOL) + " " + command + " \"" + file + "\"", (dir / "tool").string());
    };
    auto decoded = tool("decode");
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    auto samples = decoded_samples(decoded.out);
    Struct record = parsed_json(read_text_file(fixture("sent-samples.json")));
    EXPECT_EQ(samples.size(), 2u);
    for (auto [side, connection] : {std::pair{"left", LEFT_CONNECTION}, std::pair{"right", RIGHT_CONNECTION}}) {
        SCOPED_TRACE(side);
        auto sent = sent_samples(record, side);
        const auto& got = samples[connection];
        ASSERT_EQ(got.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(got[i], sent[i]))
                << "sample " << i << "\nsent: " << sent[i].ShortDebugString() << "\ngot: " << got[i].ShortDebugString();
        }
    }

    auto summary = tool("summary --json");
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_EQ(summarised(summary.out),
              (std::map<unsigned, std::string>{{LEFT_CONNECTION, "DEVICE_LEFT, 2 subscriptions, 0 bytes dropped"},
                                               {RIGHT_CONNECTION, "DEVICE_RIGHT, 2 subscriptions, 0 bytes dropped"}}));

    if (!program_exists("tshark")) GTEST_SKIP() << "tshark is not installed (scripts/install-deps test)";
    // Side code 2 is left, 3 right, under both company identifiers.
    EXPECT_EQ(advertised_by_connection(file, (dir / "tshark").string()),
              (std::map<unsigned long, std::string>{{LEFT_CONNECTION, "0x4556=02,0x5202=02"},
                                                    {RIGHT_CONNECTION, "0x4556=03,0x5202=03"}}));
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BluezSession, ::testing::Values("btmon.btsnoop", "hci.pcapng"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace zris::testing
