// Captures written here, in every supported format, decode to exactly what was put in them.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "capture_decoder.h"
#include "capture_writer.h"
#include "formats/pcapng_reader.h"
#include "gatt_session.h"
#include "recording_sink.h"
#include "test_session.h"

namespace zris::testing {
namespace {


// Runs decode_capture over in-memory bytes and returns everything the sink collected. The outcome
// (record counts, error with its offset, link-layer counts) comes back through the reference
// because the sink is the return value.
RecordingSink decode(std::span<const uint8_t> bytes, capture::CaptureOutcome& outcome) {
    RecordingSink sink;
    capture::MemorySource source(bytes);
    outcome = capture::decode_capture(source, sink);
    return sink;
}

// Flattens an item's time, connection, direction, handle and kind into one line, so a mismatch in
// any of them shows as a single string difference. The decoded message itself is compared
// separately by expect_same.
std::string describe(const Expected& item) {
    const char* kind = std::holds_alternative<InsoleResp>(item.what)  ? "response"
                       : std::holds_alternative<InsoleReq>(item.what) ? "request"
                       : std::holds_alternative<Expected::BadCrc>(item.what) ? "bad crc"
                                                                              : "garbage";
    return std::to_string(item.time_us) + " conn " + std::to_string(item.connection) +
           (item.from_insole ? " from insole " : " to insole ") + "handle " + std::to_string(item.att_handle) + " " +
           kind;
}

// The lengths must agree first, since ASSERT ends the test otherwise. Each pair is then compared
// by description and by value, and by side only where the wanted item names one, so an item with
// no expected side accepts whatever side the decoder gave.
void expect_same(const std::vector<Expected>& want, const std::vector<Expected>& got) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i) + ": " + describe(want[i]));
        EXPECT_EQ(describe(want[i]), describe(got[i]));
        EXPECT_TRUE(want[i].what == got[i].what);
        if (want[i].side) EXPECT_EQ(*want[i].side, got[i].side);
    }
}

class EveryFormat : public ::testing::TestWithParam<CaptureKind> {};

// Each capture format, written from the same session, must decode to exactly the session's
// expected items in order, with no error, problem or undecodable packet.
TEST_P(EveryFormat, SessionDecodesToWhatWasPutIn) {
    Session session = make_session();
    auto bytes = write_capture(GetParam(), session.packets);
    capture::CaptureOutcome outcome;
    RecordingSink sink = decode(bytes, outcome);
    EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
    // PacketLogger files start with a note, which carries no HCI.
    bool packet_logger = GetParam() == CaptureKind::PacketLoggerBig || GetParam() == CaptureKind::PacketLoggerLittle;
    // One record per packet, plus the PacketLogger note, which is also the only record without
    // HCI.
    EXPECT_EQ(outcome.records, session.packets.size() + (packet_logger ? 1 : 0));
    EXPECT_EQ(outcome.records_without_hci, packet_logger ? 1u : 0u);
    EXPECT_TRUE(sink.problems.empty()) << sink.problems.front();
    EXPECT_TRUE(sink.undecodable.empty());
    expect_same(session.expected, sink.items);
}

INSTANTIATE_TEST_SUITE_P(Capture, EveryFormat, ::testing::ValuesIn(ALL_CAPTURE_KINDS),
                         [](const auto& info) { return kind_name(info.param); });

class OverTheAir : public ::testing::TestWithParam<CaptureKind> {};

TEST_P(OverTheAir, SessionDecodesToWhatWasPutIn) {
    // Retransmitted, empty, control, damaged and encrypted packets all around the traffic.
    Session session = make_session();
    // Over the air a link is known by its access address rather than its HCI handle, so the wanted
    // items are renamed the same way the air writer maps handles.
    for (Expected& item : session.expected) item.connection = air::access_address_of(item.connection);
    capture::CaptureOutcome outcome;
    RecordingSink sink = decode(write_capture(GetParam(), session.packets), outcome);
    EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
    EXPECT_TRUE(sink.undecodable.empty());
    // The encrypted link yields exactly one problem, not one per packet, while its packets are
    // still counted below.
    EXPECT_EQ(sink.problems, std::vector<std::string>{"encrypted link: its packets are counted, not decoded"});
    expect_same(session.expected, sink.items);
    const capture::LinkLayerCounts& air = outcome.link_layer;
    // Exact counts pin what the session puts on the air on purpose (connections, control PDUs,
    // nothing malformed), and lower bounds cover the retransmissions, empty PDUs and CRC damage
    // around them.
    EXPECT_EQ(air.connections, 3u);
    EXPECT_GT(air.retransmissions, 10u);
    EXPECT_GT(air.empty, 10u);
    EXPECT_GT(air.bad_crc, 5u);
    EXPECT_EQ(air.control, 9u);  // version exchanges, the encryption request and its answer, the start
    EXPECT_GE(air.encrypted, 6u);
    EXPECT_EQ(air.malformed, 0u);
}

TEST_P(OverTheAir, AFreshConnectionDecodesWhateverCameBefore) {
    // A notification in 27-byte data PDUs (the smallest payload every link allows) on a connection
    // set up after what each row puts on the air.
    InsoleResp sample = session_sample(true, 1);
    auto l2cap = att_frame(OP_NOTIFY, TX_HANDLE, frame_of(sample));
    // The fresh link's access address lies outside the range 0x3C000000..0x3C0000FF used by the
    // stale links.
    constexpr uint32_t FRESH = 0x5A5A0001;
    // Matches the row "as many stale links as the table holds": after that many links the fresh
    // connection must still decode.
    constexpr size_t LINK_TABLE = 256;
    // Links that stop without LL_TERMINATE_IND (supervision timeout), each leaving an L2CAP frame
    // unfinished, and noise that looks like data PDUs of links never set up.
    auto stale_links = [](air::Air& a, int64_t& time) {
        for (uint32_t i = 0; i < LINK_TABLE; ++i) {
            uint32_t access_address = 0x3C000000 + i;
            // Only every second link gets a connect, so half the data PDUs belong to links that
            // were never set up.
            if (i % 2 == 0) a.connect(access_address, time += 10000);
            // An L2CAP header announcing 64 bytes on the ATT channel (CID 4) followed by a lone
            // opcode, so each link is left with an unfinished L2CAP frame.
            a.data(access_address, time += 10000, false, 2, {0x40, 0x00, 0x04, 0x00, OP_NOTIFY});
        }
    };
    // A link with the fresh one's access address that ends without LL_TERMINATE_IND, leaving half
    // an insole frame in its stream and an L2CAP frame unfinished.
    auto earlier_frame = frame_of(session_sample(true, 0));
    // The first 20 bytes of a frame, too few to finish it.
    std::vector<uint8_t> half(earlier_frame.begin(), earlier_frame.begin() + 20);
    auto same_address = [&](air::Air& a, int64_t& time) {
        a.connect(FRESH, time += 10000);
        // A complete notification whose value is the half frame, so the 20 bytes wait in the
        // insole-frame stream. The next PDU then opens a 64-byte L2CAP frame that never finishes.
        a.data(FRESH, time += 10000, false, 2, att_frame(OP_NOTIFY, TX_HANDLE, half));
        a.data(FRESH, time += 1000, false, 2, {0x40, 0x00, 0x04, 0x00, OP_NOTIFY});
    };
    struct Case {
        const char* what;
        std::function<void(air::Air&, int64_t&)> before;
        // When set, each of the fresh connection's data PDUs carries an extra CTEInfo byte, and
        // the payload has to be found past it.
        std::optional<uint8_t> cte_info;  // on the fresh connection's data PDUs
        std::vector<uint8_t> left_over;   // in the fresh connection's stream, dropped when it is set up
    };
    const Case cases[] = {
        {"nothing", [](air::Air&, int64_t&) {}, std::nullopt, {}},
        {"as many stale links as the table holds", stale_links, std::nullopt, {}},
        {"nothing, but each PDU announces a constant tone extension", [](air::Air&, int64_t&) {}, uint8_t{0x14}, {}},
        {"a link with the same access address, left unfinished", same_address, std::nullopt, half},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        air::Air a;
        int64_t time = SESSION_START_US;
        c.before(a, time);
        // The fresh link's connect time is when the leftover half frame is expected, because
        // setting up FRESH again flushes the old stream.
        int64_t connected_at = time += 10000;
        a.connect(FRESH, connected_at);
        time += 10000;
        // 27-byte pieces: the first marked LLID 2 (start of an L2CAP frame) and the rest LLID 1
        // (continuation).
        for (size_t at = 0; at < l2cap.size(); at += 27) {
            std::vector<uint8_t> piece(l2cap.begin() + static_cast<ptrdiff_t>(at),
                                       l2cap.begin() + static_cast<ptrdiff_t>(std::min(at + 27, l2cap.size())));
            a.data(FRESH, time += 1000, false, at == 0 ? 2 : 1, piece, false, c.cte_info);
        }
        // The parameter maps to a header format (RF or sniffer) and a file container (pcap or
        // pcapng).
        bool rf = GetParam() == CaptureKind::AirRfPcap || GetParam() == CaptureKind::AirRfPcapng;
        bool pcapng_file = GetParam() == CaptureKind::AirRfPcapng || GetParam() == CaptureKind::AirSnifferPcapng;
        capture::CaptureOutcome outcome;
        RecordingSink sink = decode(write_air_packets(rf ? AirFormat::RfHeader : AirFormat::SnifferHeader, pcapng_file, a.packets),
                                    outcome);
        EXPECT_FALSE(outcome.error.has_value());
        EXPECT_TRUE(sink.problems.empty()) << sink.problems.front();
        std::vector<Expected> want;
        if (!c.left_over.empty()) want.push_back(Expected{connected_at, FRESH, true, TX_HANDLE, Expected::Garbage{c.left_over}});
        // The sample is stamped with the time of its last piece, the one that completes it.
        want.push_back(Expected{time, FRESH, true, TX_HANDLE, sample});
        expect_same(want, sink.items);
    }
}

INSTANTIATE_TEST_SUITE_P(Capture, OverTheAir, ::testing::ValuesIn(AIR_CAPTURE_KINDS),
                         [](const auto& info) { return kind_name(info.param); });

class SeveralControllers : public ::testing::TestWithParam<CaptureKind> {};

TEST_P(SeveralControllers, KeepTheirConnectionsApart) {
    // The same connection handle on two controllers (monitor adapters, pcapng interfaces) is two
    // links: interleaved halves of two frames must not be glued together.
    InsoleResp first = session_sample(true, 1), second = session_sample(false, 2);
    auto frame_a = frame_of(first), frame_b = frame_of(second);
    std::vector<TestPacket> packets;
    size_t half = 60;
    for (int part = 0; part < 2; ++part) {
        for (uint16_t controller = 0; controller < 2; ++controller) {
            const auto& frame = controller == 0 ? frame_a : frame_b;
            auto piece = part == 0 ? std::span<const uint8_t>(frame).first(half)
                                   : std::span<const uint8_t>(frame).subspan(half);
            auto l2cap = att_frame(OP_NOTIFY, TX_HANDLE, piece);
            for (auto& acl : acl_fragments(LEFT_CONNECTION, true, l2cap, 251)) {
                // All packets share one timestamp, so only the controller index tells the two
                // links apart.
                packets.push_back(TestPacket{SESSION_START_US, true, H4Type::Acl, acl, controller});
            }
        }
    }
    capture::CaptureOutcome outcome;
    RecordingSink sink = decode(write_capture(GetParam(), packets), outcome);
    ASSERT_EQ(sink.items.size(), 2u);
    EXPECT_TRUE(std::get<InsoleResp>(sink.items[0].what) == first);
    EXPECT_TRUE(std::get<InsoleResp>(sink.items[1].what) == second);
    // The sink records controllers 0 and 1, in that order.
    EXPECT_EQ(sink.controllers, (std::vector<capture::ControllerIndex>{0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Capture, SeveralControllers,
                         ::testing::Values(CaptureKind::BtsnoopMonitor, CaptureKind::PcapngLittle, CaptureKind::PcapngBig),
                         [](const auto& info) { return kind_name(info.param); });

TEST(CaptureDecode, PcapngTimestampsFollowTheInterfaceResolution) {
    struct Case {
        uint64_t timestamp;
        uint8_t resolution;
        int64_t offset_s;
        int64_t time_us;
    };
    // Per pcapng's if_tsresol, a byte below 0x80 means 10^-n s and one with the top bit set means
    // 2^-(n & 0x7F) s. So 0x94 is 2^-20 s and 0x80000 ticks is half a second; 0x8A is 2^-10 s and
    // 3*1024+1 ticks is 3 s plus 976.56 µs, cut to 976; 2^64-1 ticks at 2^-63 s fall just short of
    // 2 s, giving 1999999.
    const Case cases[] = {
        {1765560000123456, 6, 0, 1765560000123456},        // the default, microseconds
        {1765560000123456789, 9, 0, 1765560000123456},     // nanoseconds, cut to microseconds
        {1765560000123, 3, 0, 1765560000123000},           // milliseconds
        {1765560000, 0, 0, 1765560000000000},              // seconds
        {uint64_t{1765560000} << 20 | 0x80000, 0x94, 0, 1765560000500000},  // 2^-20 s: half a second
        {uint64_t{3} << 10 | 1, 0x8A, 0, 3000976},         // 2^-10 s: 1/1024 s rounds down
        {123456, 6, 1765560000, 1765560000123456},         // if_tsoffset in seconds
        {5, 25, 0, 0},                                     // a resolution finer than any clock
        {~uint64_t{0}, 0xBF, 0, 1999999},                  // 2^-63 s: nothing overflows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timestamp);
        // Each row goes through the same conversion the readers use, including the offset in whole
        // seconds.
        EXPECT_EQ(capture::pcapng_time_us(c.timestamp, c.resolution, c.offset_s), c.time_us);
    }
}

TEST(CaptureDecode, TruncatedLastRecordKeepsEverythingBefore) {
    Session session = make_session();
    auto whole = write_capture(CaptureKind::BtsnoopH4, session.packets);
    auto all_but_last = std::vector<TestPacket>(session.packets.begin(), session.packets.end() - 1);
    // The size of the capture without its last packet is the offset at which the last record
    // begins; cutting 5 bytes from the end leaves that record truncated.
    size_t last_record_at = write_capture(CaptureKind::BtsnoopH4, all_but_last).size();
    auto cut = std::span<const uint8_t>(whole).first(whole.size() - 5);

    capture::CaptureOutcome outcome;
    RecordingSink sink = decode(cut, outcome);
    ASSERT_TRUE(outcome.error.has_value());
    // The error points at the start of the truncated record, not at the end of the file.
    EXPECT_EQ(outcome.error->offset, last_record_at);
    EXPECT_NE(outcome.error->message.find("truncated record"), std::string::npos) << outcome.error->message;
    // The last record completes the reboot command; everything up to it is there.
    std::vector<Expected> before(session.expected.begin(), session.expected.end() - 1);
    expect_same(before, sink.items);
}

TEST(CaptureDecode, ADamagedPcapngBlockStopsReadingWhereItIs) {
    Session session = make_session();
    auto bytes = write_capture(CaptureKind::PcapngLittle, session.packets);
    // Walk the first section's blocks (little-endian) to the 40th and break its closing length.
    size_t at = 0;
    // A pcapng block's total length sits at bytes 4..7, little-endian here; adding its two low
    // bytes steps to the next block.
    for (int block = 0; block < 40; ++block) at += bytes[at + 4] | bytes[at + 5] << 8;
    size_t length = bytes[at + 4] | bytes[at + 5] << 8;
    // A block's last 4 bytes repeat its length, so flipping a bit there makes the two copies
    // disagree at offset at + length - 4.
    bytes[at + length - 4] ^= 0x10;

    capture::CaptureOutcome outcome;
    RecordingSink sink = decode(bytes, outcome);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->offset, at + length - 4);
    EXPECT_EQ(outcome.error->message, "pcapng block length at its end differs from its start");
    // Blocks before the damaged one are decoded, and they match the first items of the session in
    // order.
    ASSERT_GT(sink.items.size(), 3u);
    std::vector<Expected> before(session.expected.begin(), session.expected.begin() + static_cast<ptrdiff_t>(sink.items.size()));
    expect_same(before, sink.items);
}

TEST(CaptureDecode, BadInputIsNamedWithItsOffset) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint64_t offset;
        const char* message;
    };
    // A btsnoop file header: the 8-byte magic, then big-endian version and datalink, 16 bytes in
    // all. This is why the version error is at offset 8 and the datalink error at 12.
    auto btsnoop = [](uint32_t version, uint32_t datalink) {
        std::vector<uint8_t> out{'b', 't', 's', 'n', 'o', 'o', 'p', 0};
        detail::put_be(out, version, 4);
        detail::put_be(out, datalink, 4);
        return out;
    };
    // The record header starts at offset 16. Its original and included lengths are both 0x10000000
    // = 268435456, and the 16 zero bytes complete the 24-byte record header, so the length check
    // fails before any truncation check.
    auto oversized = btsnoop(1, 1002);
    detail::put_be(oversized, 0x10000000, 4);  // original length
    detail::put_be(oversized, 0x10000000, 4);  // included length
    oversized.resize(oversized.size() + 16);
    // A 28-byte big-endian Section Header Block: type, length, byte-order magic, major and minor
    // version (the major at offset 12), section length -1 (unknown), and the length again.
    auto pcapng_section = [](uint16_t major) {
        std::vector<uint8_t> out{0x0A, 0x0D, 0x0D, 0x0A};
        detail::put_be(out, 28, 4);
        detail::put_be(out, 0x1A2B3C4D, 4);
        detail::put_be(out, major, 2);
        detail::put_be(out, 0, 2);
        detail::put_be(out, ~uint64_t{0}, 8);
        detail::put_be(out, 28, 4);
        return out;
    };
    // A section followed by a 32-byte Enhanced Packet Block (type 6) naming `interface`, which no
    // interface block describes. Its interface id sits at 28 + 8 = 36, the offset the error
    // reports.
    auto pcapng_packet_of_interface = [&](uint32_t interface) {
        auto out = pcapng_section(1);
        for (uint32_t word : {6u, 32u, interface, 0u, 0u, 0u, 0u, 32u}) detail::put_be(out, word, 4);
        return out;
    };
    // Two bytes short of the 28 the section header announces, hence "28 bytes needed, 26 present".
    auto cut_section = pcapng_section(1);
    cut_section.resize(cut_section.size() - 2);
    // A little-endian pcap header (the magic stored as D4 C3 B2 A1) whose link type, 1, is at
    // offset 20.
    std::vector<uint8_t> ethernet_pcap{0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
    // The two pcapng length rows carry the big-endian magic, so 0,0,0,30 reads as 30 (not a
    // multiple of 4) and 0,2,0,0 as 131072 (over the 69631 limit). Both are reported at offset 4,
    // where the length sits.
    const Case cases[] = {
        {"empty", {}, 0, "empty file, not a capture"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, 0, "not a btsnoop, pcap, pcapng or PacketLogger capture (unrecognised first bytes)"},
        {"btsnoop v2", btsnoop(2, 1002), 8, "btsnoop version 2 is not supported (only 1 is)"},
        {"datalink", btsnoop(1, 1003), 12, "btsnoop datalink 1003 is not supported (1001, 1002 and 2001 are)"},
        {"link type", ethernet_pcap, 20, "pcap link type 1 is not supported (187, 201 and 254 (Bluetooth HCI), 256 and 272 (link layer) are)"},
        {"record length", oversized, 16, "record length 268435456 is larger than any HCI packet"},
        {"short header", {'b', 't', 's', 'n', 'o', 'o', 'p', 0, 0, 0}, 0, "truncated btsnoop header"},
        {"pcapng magic", {0x0A, 0x0D, 0x0D, 0x0A, 28, 0, 0, 0, 1, 2, 3, 4}, 8,
         "pcapng byte-order magic 0x01020304 is neither order of 0x1a2b3c4d"},
        {"pcapng block length", {0x0A, 0x0D, 0x0D, 0x0A, 0, 0, 0, 30, 0x1A, 0x2B, 0x3C, 0x4D}, 4,
         "pcapng block length 30 is not a multiple of 4 of at least 12"},
        {"pcapng block too long", {0x0A, 0x0D, 0x0D, 0x0A, 0, 2, 0, 0, 0x1A, 0x2B, 0x3C, 0x4D}, 4,
         "pcapng block length 131072 is beyond the 69631 bytes a section, interface or packet block may take"},
        {"pcapng version", pcapng_section(2), 12, "pcapng version 2 is not supported (only 1 is)"},
        {"pcapng interface", pcapng_packet_of_interface(3), 36, "packet of interface 3, which no interface block describes"},
        {"pcapng truncated", cut_section, 0,
         "truncated record: 28 bytes needed, 26 present"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capture::CaptureOutcome outcome;
        decode(c.bytes, outcome);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->offset, c.offset);
        EXPECT_EQ(outcome.error->message, c.message);
    }
}

TEST(CaptureDecode, LongWritesCountWhenExecutedOnly) {
    InsoleReq chunk = ota_data(101, 0, 200, false, 1);
    std::vector<uint8_t> payload;
    encode_insole_req(chunk, payload);
    auto frame = encode_frame(payload, sender_header(DEVICE_LEFT)).value();
    std::vector<TestPacket> packets;
    // Every ACL fragment advances the clock 1000 µs, so an item's time follows from how many
    // fragments came before it.
    int64_t time = SESSION_START_US;
    auto att = [&](std::vector<uint8_t> pdu) {
        for (auto& acl : acl_fragments(LEFT_CONNECTION, false, att_l2cap(pdu), 251)) {
            packets.push_back(TestPacket{time += 1000, false, H4Type::Acl, acl});
        }
    };
    auto prepare = [&](size_t offset, size_t len) {
        // An ATT Prepare Write Request (0x16): the handle and the value offset, little-endian,
        // then that slice of the frame.
        std::vector<uint8_t> pdu{0x16, RX_HANDLE & 0xFF, RX_HANDLE >> 8, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)};
        pdu.insert(pdu.end(), frame.begin() + static_cast<ptrdiff_t>(offset), frame.begin() + static_cast<ptrdiff_t>(offset + len));
        att(pdu);
    };
    // Two parts that make up the whole frame are executed. A third part is then queued and
    // cancelled (execute flag 0), so only one request may be decoded.
    prepare(0, 100);
    prepare(100, frame.size() - 100);
    att({0x18, 0x01});  // execute
    prepare(0, 100);
    att({0x18, 0x00});  // cancel

    capture::CaptureOutcome outcome;
    RecordingSink sink = decode(write_capture(CaptureKind::BtsnoopH4, packets), outcome);
    ASSERT_EQ(sink.items.size(), 1u);
    EXPECT_EQ(sink.items[0].time_us, SESSION_START_US + 3000);  // the execute request's time
    EXPECT_EQ(sink.items[0].att_handle, RX_HANDLE);
    EXPECT_TRUE(std::get<InsoleReq>(sink.items[0].what) == chunk);
    EXPECT_TRUE(sink.problems.empty());
}

TEST(CaptureDecode, AFreshConnectionDecodesWhateverOthersLeftUnfinished) {
    // A long write in 27-byte ACL fragments on a connection that comes after what each row leaves
    // on as many others as a table holds, which never end (their Disconnection Complete lost, say).
    InsoleReq chunk = ota_data(101, 0, 200, false, 1);
    std::vector<uint8_t> payload;
    encode_insole_req(chunk, payload);
    auto frame = encode_frame(payload, sender_header(DEVICE_LEFT)).value();
    // Builds one L2CAP frame holding a Prepare Write Request for `part` at `offset`; an empty part
    // still opens a queue.
    auto prepare_write = [](size_t offset, std::span<const uint8_t> part) {
        std::vector<uint8_t> pdu{0x16, RX_HANDLE & 0xFF, RX_HANDLE >> 8, static_cast<uint8_t>(offset),
                                 static_cast<uint8_t>(offset >> 8)};
        pdu.insert(pdu.end(), part.begin(), part.end());
        return att_l2cap(pdu);
    };
    std::vector<uint8_t> half(frame.begin(), frame.begin() + 20);
    struct Case {
        const char* what;
        uint16_t others;
        std::vector<uint8_t> stale_l2cap;  // what each of the others sends
        std::vector<std::string> problems;
        std::vector<uint8_t> dropped;  // reported of the first of the others' streams
    };
    // 256 others fill the table of unfinished L2CAP frames or of prepared-write queues, and 1024
    // fill the table of streams. The later LEFT_CONNECTION write must still decode, with the
    // eviction reported as a problem or, for streams, as garbage of the first other's half frame.
    const Case cases[] = {
        {"nothing", 0, {}, {}, {}},
        {"as many unfinished L2CAP frames as the table holds", 256, {0x40, 0x00, 0x04, 0x00, OP_WRITE_REQUEST},
         {"unfinished L2CAP frame dropped after 5 bytes (too many unfinished frames)"}, {}},
        {"as many queues of prepared writes as the table holds", 256, prepare_write(0, {}),
         {"queued ATT prepared writes dropped (too many queues)"}, {}},
        {"as many streams as the table holds, each with half a frame", 1024,
         att_frame(OP_WRITE_COMMAND, RX_HANDLE, half), {}, half},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TestPacket> packets;
        int64_t time = SESSION_START_US;
        auto send = [&](uint16_t connection, std::span<const uint8_t> l2cap) {
            // 27-byte fragments spread each part over several ACL packets, so each one passes
            // through L2CAP reassembly.
            for (auto& acl : acl_fragments(connection, false, l2cap, 27)) {
                packets.push_back(TestPacket{time += 1000, false, H4Type::Acl, acl});
            }
        };
        constexpr uint16_t FIRST_OTHER = 0x0100;
        for (uint16_t connection = FIRST_OTHER; connection < FIRST_OTHER + c.others; ++connection) send(connection, c.stale_l2cap);
        auto whole = std::span<const uint8_t>(frame);
        send(LEFT_CONNECTION, prepare_write(0, whole.first(100)));
        send(LEFT_CONNECTION, prepare_write(100, whole.subspan(100)));
        send(LEFT_CONNECTION, att_l2cap(std::vector<uint8_t>{0x18, 0x01}));  // execute
        capture::CaptureOutcome outcome;
        RecordingSink sink = decode(write_capture(CaptureKind::BtsnoopH4, packets), outcome);
        EXPECT_EQ(sink.problems, c.problems);
        std::vector<Expected> want;
        // The evicted half frame is stamped with `time`, the final packet's time, and is reported
        // for the first of the others.
        if (!c.dropped.empty()) want.push_back(Expected{time, FIRST_OTHER, false, RX_HANDLE, Expected::Garbage{c.dropped}});
        want.push_back(Expected{time, LEFT_CONNECTION, false, RX_HANDLE, chunk});
        expect_same(want, sink.items);
    }
}

TEST(CaptureDecode, ADisconnectionEndsTheConnectionsStreams) {
    // Half a frame, then the link drops; the handle comes back for a new connection whose first
    // frame must not be taken for the rest of the old one.
    InsoleResp first = session_sample(true, 1), second = session_sample(true, 2);
    auto frame_a = frame_of(first), frame_b = frame_of(second);
    // 50 bytes leave the first frame unfinished when the link drops.
    std::vector<uint8_t> half(frame_a.begin(), frame_a.begin() + 50);
    SessionBuilder s;
    s.send(LEFT_CONNECTION, true, OP_NOTIFY, half);
    s.noise(true, H4Type::Event, {0x05, 0x04, 0x00, 0x40, 0x00, 0x13});  // Disconnection Complete, 0x0040
    int64_t time = s.send(LEFT_CONNECTION, true, OP_NOTIFY, frame_b);
    capture::CaptureOutcome outcome;
    RecordingSink sink = decode(write_capture(CaptureKind::BtsnoopH4, s.packets), outcome);
    ASSERT_EQ(sink.items.size(), 2u);
    EXPECT_TRUE(std::get<Expected::Garbage>(sink.items[0].what).bytes == half);
    EXPECT_EQ(sink.items[0].time_us, SESSION_START_US + 500);  // the event's time
    EXPECT_TRUE(std::get<InsoleResp>(sink.items[1].what) == second);
    EXPECT_EQ(sink.items[1].time_us, time);
}

TEST(CaptureDecode, LinkProblemsAreReportedAndDecodingGoesOn) {
    InsoleResp sample = session_sample(true, 4);
    auto frame = frame_of(sample);
    auto fragments = acl_fragments(LEFT_CONNECTION, true, att_frame(OP_NOTIFY, TX_HANDLE, frame), 40);
    std::vector<TestPacket> packets;
    auto add = [&](std::vector<uint8_t> bytes) { packets.push_back(TestPacket{SESSION_START_US, true, H4Type::Acl, bytes}); };
    add(fragments[1]);                 // a continuation with no start
    add(fragments[0]);                 // a start that never finishes ...
    for (auto& fragment : fragments) add(fragment);  // ... because the whole frame starts again
    add({0x40, 0x20});                 // no room for an ACL header
    capture::CaptureOutcome outcome;
    RecordingSink sink = decode(write_capture(CaptureKind::BtsnoopH4, packets), outcome);
    ASSERT_EQ(sink.items.size(), 1u);
    EXPECT_TRUE(std::get<InsoleResp>(sink.items[0].what) == sample);
    // Three problems in packet order but a single item: the frame that started again and
    // completed.
    EXPECT_EQ(sink.problems, (std::vector<std::string>{
                                 "ACL continuation of 40 bytes without a start; dropped",
                                 "unfinished L2CAP frame dropped after 40 bytes (a new one started)",
                                 "ACL packet of 2 bytes has no complete header",
                             }));
}

}  // namespace
}  // namespace zris::testing

namespace zris::testing {
namespace {

TEST(CaptureDecode, PreparedWriteQueuesAreBounded) {
    // Empty parts add no bytes, and every connection may hold a queue: both are counted.
    auto prepare = [](uint16_t connection) {
        std::vector<uint8_t> pdu{0x16, RX_HANDLE & 0xFF, RX_HANDLE >> 8, 0, 0};
        return acl_fragments(connection, false, att_l2cap(pdu), 251).front();
    };
    struct Case {
        const char* what;
        std::vector<uint16_t> connections;  // one empty prepared write on each, in order
        std::string problem;
    };
    // One more empty part than MAX_PREPARED_PARTS on one connection: they add no bytes, yet the
    // count of parts alone overflows the queue.
    std::vector<uint16_t> one_connection(capture::AttExtractor::MAX_PREPARED_PARTS + 1, LEFT_CONNECTION);
    std::vector<uint16_t> many_connections;
    // Connections 0..MAX_PREPARED_QUEUES inclusive, one more than the number of queues allowed.
    for (uint16_t c = 0; c <= capture::AttExtractor::MAX_PREPARED_QUEUES; ++c) many_connections.push_back(c);
    const Case cases[] = {
        {"empty parts", one_connection, "ATT prepared writes exceed any attribute value; queue dropped"},
        {"queues", many_connections, "queued ATT prepared writes dropped (too many queues)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TestPacket> packets;
        for (uint16_t connection : c.connections) {
            packets.push_back(TestPacket{SESSION_START_US, false, H4Type::Acl, prepare(connection)});
        }
        capture::CaptureOutcome outcome;
        RecordingSink sink = decode(write_capture(CaptureKind::BtsnoopH4, packets), outcome);
        // Each overflow gives exactly one problem, not one for every packet past the limit.
        EXPECT_EQ(sink.problems, std::vector<std::string>{c.problem});
    }
}


// What a host stack records from the scan on: the side comes from advertising, and the stack's own
// GATT traffic (discovery, subscriptions, the Generic Attribute service) is never insole data.
struct GattCase {
    CaptureKind kind;
    bool discovery;
};

// Gives gtest a readable name for the parameter in failure messages.
void PrintTo(const GattCase& param, std::ostream* out) {
    *out << kind_name(param.kind) << (param.discovery ? ", discovered" : ", cached");
}

class GattSessions : public ::testing::TestWithParam<GattCase> {};

TEST_P(GattSessions, DecodeWithTheAdvertisedSideAndWithoutTheStacksOwnTraffic) {
    GattSession session = make_gatt_session(GetParam().discovery);
    // Every kind at or after AirRfPcap in CaptureKind is an over-the-air kind.
    bool air = GetParam().kind >= CaptureKind::AirRfPcap;
    auto connection_of = [&](uint32_t handle) { return air ? air::access_address_of(handle) : handle; };
    for (Expected& item : session.expected) item.connection = connection_of(item.connection);
    capture::CaptureOutcome outcome;
    RecordingSink sink = decode(write_capture(GetParam().kind, session.packets), outcome);
    EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
    EXPECT_TRUE(sink.undecodable.empty());
    EXPECT_EQ(sink.problems, air ? std::vector<std::string>{"encrypted link: its packets are counted, not decoded"}
                                 : std::vector<std::string>{});
    expect_same(session.expected, sink.items);
    // Four CCCD writes in capture order: on each connection the Service Changed descriptor and
    // then TX, left before right.
    std::vector<std::pair<uint32_t, uint16_t>> subscriptions{{connection_of(LEFT_CONNECTION), SERVICE_CHANGED_CCCD},
                                                             {connection_of(LEFT_CONNECTION), TX_CCCD},
                                                             {connection_of(RIGHT_CONNECTION), SERVICE_CHANGED_CCCD},
                                                             {connection_of(RIGHT_CONNECTION), TX_CCCD}};
    EXPECT_EQ(sink.subscriptions, subscriptions);
}

// Every kind, air kinds included, runs twice: once with the stack discovering the services and
// once with a cached database.
std::vector<GattCase> gatt_cases() {
    std::vector<GattCase> cases;
    for (bool discovery : {true, false}) {
        for (CaptureKind kind : ALL_CAPTURE_KINDS) cases.push_back({kind, discovery});
        for (CaptureKind kind : AIR_CAPTURE_KINDS) cases.push_back({kind, discovery});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Capture, GattSessions, ::testing::ValuesIn(gatt_cases()), [](const auto& info) {
    return kind_name(info.param.kind) + (info.param.discovery ? "_discovered" : "_cached");
});

// The side a sample ends up with, after what each row puts ahead of the connection and its stream.
TEST(CaptureDecode, TheInsolesOwnWordStandsOverItsAdvertising) {
    auto advertised = [](Address address, std::vector<uint8_t> payload) {
        // Advertises `payload` as manufacturer data under company 0x4556. By the row names, 0x01
        // and 0x02 mean left, 0x03 means right, and 0x00 or no byte names no side.
        return TestPacket{0, true, H4Type::Event, advertising_report(address, advertising_data({{0x4556, payload}}))};
    };
    InsoleResp right_info;
    right_info.device_info = DeviceInfo{DeviceId::DEVICE_RIGHT, "SN-0002", 17, "Model R", "1.2.3", "B", "abc123", "AA:BB"};
    InsoleResp named_right = session_sample(false, 0);
    struct Case {
        const char* what;
        std::vector<TestPacket> before_connection;
        std::vector<InsoleResp> before_sample;  // from the insole, on the connection
        DeviceId side;                          // of the unnamed sample
    };
    const Case cases[] = {
        {"advertised left", {advertised(LEFT_ADDRESS, {0x02})}, {}, DeviceId::DEVICE_LEFT},
        {"advertised right, then left: the latest counts", {advertised(LEFT_ADDRESS, {0x03}), advertised(LEFT_ADDRESS, {0x01})}, {}, DeviceId::DEVICE_LEFT},
        {"advertised left, the insole's information says right", {advertised(LEFT_ADDRESS, {0x01})}, {right_info}, DeviceId::DEVICE_RIGHT},
        {"advertised left, an earlier sample says right", {advertised(LEFT_ADDRESS, {0x01})}, {named_right}, DeviceId::DEVICE_RIGHT},
        {"no side code the rules know", {advertised(LEFT_ADDRESS, {0x00}), advertised(LEFT_ADDRESS, {})}, {}, DeviceId::DEVICE_NONE},
        {"another address advertised", {advertised(BYSTANDER_ADDRESS, {0x03})}, {}, DeviceId::DEVICE_NONE},
        {"nothing advertised", {}, {}, DeviceId::DEVICE_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionBuilder b;
        for (const TestPacket& packet : c.before_connection) b.noise(true, packet.type, packet.bytes);
        // This event ties LEFT_CONNECTION to LEFT_ADDRESS, which is how an advertised side reaches
        // the connection.
        b.noise(true, H4Type::Event, connection_complete(LEFT_CONNECTION, LEFT_ADDRESS));
        for (const InsoleResp& message : c.before_sample) b.send(LEFT_CONNECTION, true, OP_NOTIFY, frame_of(message));
        b.send(LEFT_CONNECTION, true, OP_NOTIFY, frame_of(unnamed_sample(true, 1)));
        capture::CaptureOutcome outcome;
        RecordingSink sink = decode(write_capture(CaptureKind::BtsnoopH4, b.packets), outcome);
        ASSERT_FALSE(sink.items.empty());
        const auto* sample = std::get_if<InsoleResp>(&sink.items.back().what);
        ASSERT_TRUE(sample && sample->sensor_data);
        // The message keeps DEVICE_NONE; only the item's side is filled in from what came earlier
        // on the link.
        EXPECT_EQ(sample->sensor_data->device_id, DeviceId::DEVICE_NONE);  // the message as it travelled
        EXPECT_EQ(sink.items.back().side, c.side);
    }
}

// Advertising and discovery PDUs cut short or lying about their lengths are passed over; what is
// well formed around them still counts.
TEST(CaptureDecode, MalformedAdvertisingAndDiscoveryArePassedOver) {
    auto event = [](std::vector<uint8_t> bytes) { return TestPacket{0, true, H4Type::Event, std::move(bytes)}; };
    // Drops bytes from the end and rewrites the HCI parameter length (byte 1) to the new size. The
    // event stays consistent, and only the report inside it is short.
    auto cut = [](std::vector<uint8_t> bytes, size_t drop) {
        bytes.resize(bytes.size() - drop);
        bytes[1] = static_cast<uint8_t>(bytes.size() - 2);
        return bytes;
    };
    auto left_data = advertising_data({{0x4556, {0x01}}});
    auto report = advertising_report(LEFT_ADDRESS, left_data);
    auto extended = extended_advertising_report(LEFT_ADDRESS, left_data);
    auto lying_count = report;
    lying_count[3] = 0xFF;  // one report announced as 255
    auto long_data = report;
    // Offset 12 is the data length: 3 event bytes, then the report count, event type and address
    // type, then the 6-byte address.
    long_data[12] = 0xF0;  // data length past the end
    // The first AD structure names company 0x4556 with 0x01; the next announces 9 bytes and runs
    // past the end.
    auto ad_past_end = advertising_report(LEFT_ADDRESS, {0x04, 0xFF, 0x56, 0x45, 0x01, 0x09, 0xFF, 0x02, 0x52});
    // A zero length byte ends the AD structures, so the manufacturer entry after it is never read.
    auto ad_zero_then_more = advertising_report(LEFT_ADDRESS, {0x00, 0x04, 0xFF, 0x56, 0x45, 0x03});
    // A manufacturer structure of length 2 holds a single company byte and is skipped; the
    // well-formed one after it still counts.
    auto short_manufacturer = advertising_report(LEFT_ADDRESS, {0x02, 0xFF, 0x56, 0x04, 0xFF, 0x56, 0x45, 0x01});
    auto failed_connection = connection_complete(LEFT_CONNECTION, LEFT_ADDRESS);
    // A non-zero status in byte 3 marks the connection as failed, so the advertised side is never
    // bound to it.
    failed_connection[3] = 0x3E;
    struct Case {
        const char* what;
        std::vector<TestPacket> events;  // before the connection
        bool connection_complete_too;    // a good one after them
        DeviceId side;
    };
    // An overstated parameter length or report count is tolerated when the reports actually
    // present are whole. A report whose own contents are cut or run past its bytes yields no side.
    const Case cases[] = {
        {"a report cut in its data", {event(cut(report, 4))}, true, DeviceId::DEVICE_NONE},
        {"a report cut in its address", {event(cut(report, left_data.size() + 5))}, true, DeviceId::DEVICE_NONE},
        {"an extended report cut short", {event(cut(extended, 3))}, true, DeviceId::DEVICE_NONE},
        {"a parameter length past the packet", {event([&] { auto e = report; e[1] = 0xFF; return e; }())}, true, DeviceId::DEVICE_LEFT},
        {"more reports announced than there are", {event(lying_count)}, true, DeviceId::DEVICE_LEFT},
        {"a data length past the end", {event(long_data)}, true, DeviceId::DEVICE_NONE},
        {"an AD structure past the end, after a good one", {event(ad_past_end)}, true, DeviceId::DEVICE_LEFT},
        {"padding, then what looks like data", {event(ad_zero_then_more)}, true, DeviceId::DEVICE_NONE},
        {"a manufacturer structure without its company", {event(short_manufacturer)}, true, DeviceId::DEVICE_LEFT},
        {"an empty LE meta event", {event({0x3E, 0x00}), event(report)}, true, DeviceId::DEVICE_LEFT},
        {"a connection complete cut short", {event(report), event(cut(connection_complete(LEFT_CONNECTION, LEFT_ADDRESS), 8))}, false, DeviceId::DEVICE_NONE},
        {"a connection that failed", {event(report), event(failed_connection)}, false, DeviceId::DEVICE_NONE},
        {"an enhanced connection complete cut short",
         {event(report), event(cut(enhanced_connection_complete(LEFT_CONNECTION, RIGHT_IDENTITY, LEFT_ADDRESS), 10))}, false,
         DeviceId::DEVICE_NONE},
    };
    // Discovery responses that name nothing; the stream handle stays undecided and takes frames.
    auto tx = uuid128("9c3f7e15-0002-ae21-bf63-0242ac130002");
    auto declaration = read_characteristics_response({{0x000D, 0x10, TX_HANDLE, tx}});
    // Read By Type and Find Information responses that are empty, cut short, or carry entry
    // lengths that fit no layout. None of them may claim TX_HANDLE, which stays undecided and
    // still takes the sample.
    const std::vector<std::vector<uint8_t>> hostile_discovery = {
        {OP_READ_BY_TYPE_RESPONSE},
        {OP_READ_BY_TYPE_RESPONSE, 21, 0x0D, 0x00},
        std::vector<uint8_t>(declaration.begin(), declaration.end() - 1),
        {OP_READ_BY_TYPE_RESPONSE, 0},
        {OP_FIND_INFORMATION_RESPONSE},
        {OP_FIND_INFORMATION_RESPONSE, 3, 0x0E, 0x00, 0x02, 0x29},
        {OP_FIND_INFORMATION_RESPONSE, 2, 0x0E, 0x00, 0x02},
        {OP_FIND_INFORMATION_RESPONSE, 1, 0x0F, 0x00, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionBuilder b;
        for (const TestPacket& packet : c.events) b.noise(true, packet.type, packet.bytes);
        if (c.connection_complete_too) b.noise(true, H4Type::Event, connection_complete(LEFT_CONNECTION, LEFT_ADDRESS));
        for (const auto& pdu : hostile_discovery) att_pdu(b, LEFT_CONNECTION, true, pdu);
        int64_t time = b.send(LEFT_CONNECTION, true, OP_NOTIFY, frame_of(unnamed_sample(true, 1)));
        capture::CaptureOutcome outcome;
        RecordingSink sink = decode(write_capture(CaptureKind::BtsnoopH4, b.packets), outcome);
        // Only the sample comes out: neither the malformed events nor the discovery produce items.
        expect_same({Expected{time, LEFT_CONNECTION, true, TX_HANDLE, unnamed_sample(true, 1), c.side}}, sink.items);
    }
}

TEST(CaptureDecode, MalformedAdvertisingOverTheAirIsPassedOver) {
    auto data = advertising_data({{0x4556, {0x03}}});
    std::vector<uint8_t> address(RIGHT_ADDRESS.begin(), RIGHT_ADDRESS.end());
    // Prefixes an advertising PDU's header byte and a length byte that counts the payload.
    auto pdu = [](uint8_t header, std::vector<uint8_t> payload) {
        payload.insert(payload.begin(), {header, static_cast<uint8_t>(payload.size())});
        return payload;
    };
    // Extended header length 3 with the 0x40 mode bits: a flags byte of 0x08 and two ADI bytes,
    // with no advertiser address to tie the data to.
    std::vector<uint8_t> extended_no_adv_a{0x03 | 0x40, 0x08, 0x01, 0x10};  // ADI only
    extended_no_adv_a.insert(extended_no_adv_a.end(), data.begin(), data.end());
    std::vector<uint8_t> extended_short_header{0x04 | 0x40, 0x01, 0x11, 0x12, 0x13};  // AdvA announced, header too short
    extended_short_header.insert(extended_short_header.end(), data.begin(), data.end());
    const std::vector<std::vector<uint8_t>> hostile = {
        pdu(0x40, {0x11, 0x12, 0x13}),                    // ADV_IND shorter than its address
        pdu(0x47, {}),                                    // an extended PDU without its header length
        pdu(0x47, {0x3F, 0x01, 0x11}),                    // a header length past the PDU
        pdu(0x47, extended_no_adv_a),
        pdu(0x47, extended_short_header),
        pdu(0x44, address),                               // SCAN_RSP without data
        {0x40, 0x00},                                     // an empty PDU
    };
    air::Air a;
    int64_t time = SESSION_START_US;
    for (const auto& bad : hostile) a.advertising_pdu(time += 1000, bad);
    uint32_t access_address = air::access_address_of(RIGHT_CONNECTION);
    // The connection is to RIGHT_ADDRESS, which announced its side only in malformed PDUs, so the
    // sample keeps DEVICE_NONE.
    a.connect(access_address, time += 10000, RIGHT_ADDRESS);
    auto l2cap = att_frame(OP_NOTIFY, TX_HANDLE, frame_of(unnamed_sample(false, 1)));
    time += 10000;
    // 200-byte pieces, the first marked as a start and the rest as continuations.
    for (size_t at = 0; at < l2cap.size(); at += 200) {
        a.data(access_address, time += 1000, false, at == 0 ? 2 : 1,
               std::vector<uint8_t>(l2cap.begin() + static_cast<ptrdiff_t>(at),
                                    l2cap.begin() + static_cast<ptrdiff_t>(std::min(at + 200, l2cap.size()))));
    }
    capture::CaptureOutcome outcome;
    RecordingSink sink = decode(write_air_packets(AirFormat::SnifferHeader, true, a.packets), outcome);
    expect_same({Expected{time, access_address, true, TX_HANDLE, unnamed_sample(false, 1), DeviceId::DEVICE_NONE}}, sink.items);
}

}  // namespace
}  // namespace zris::testing
