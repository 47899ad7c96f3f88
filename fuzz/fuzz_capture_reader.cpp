// Arbitrary bytes as a capture file through the whole decoding pipeline of zris-capture and all
// its outputs but the CSV files: no crash, hang, leak or out-of-bounds read, and whatever is
// reported points inside the input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "capture_decoder.h"
#include "fuzz_require.h"
#include "outputs/json_lines.h"
#include "outputs/session_plot.h"
#include "outputs/session_summary.h"

namespace {

using namespace zris::capture;
using zris::fuzz::require;

// Runs every output and checks that each place it is handed lies inside the input.
class CheckingSink final : public MessageSink {
public:
    // json_ writes its lines to the given stream, and input_len_ is the capture's length in bytes,
    // the bound that check() tests every reported offset against.
    CheckingSink(std::FILE* sink, uint64_t input_len) : json_(sink), input_len_(input_len) {}

    // Each callback checks the place first and only then passes the event to the three outputs in
    // the order outputs() lists them, so an offset outside the input aborts before any output sees
    // it.
    void on_response(const MessagePlace& place, const zris::InsoleResp& message, std::span<const uint8_t> payload) override {
        check(place.link);
        for (MessageSink* out : outputs()) out->on_response(place, message, payload);
    }
    void on_request(const MessagePlace& place, const zris::InsoleReq& message, std::span<const uint8_t> payload) override {
        check(place.link);
        for (MessageSink* out : outputs()) out->on_request(place, message, payload);
    }
    void on_crc_mismatch(const MessagePlace& place, const zris::ParserEvent::CrcMismatch& mismatch) override {
        check(place.link);
        for (MessageSink* out : outputs()) out->on_crc_mismatch(place, mismatch);
    }
    void on_undecodable(const MessagePlace& place, std::span<const uint8_t> payload, const zris::DecodeError& error) override {
        check(place.link);
        for (MessageSink* out : outputs()) out->on_undecodable(place, payload, error);
    }
    void on_dropped(const MessagePlace& place, std::span<const uint8_t> bytes) override {
        check(place.link);
        require(!bytes.empty(), "a dropped run holds at least one byte");
        for (MessageSink* out : outputs()) out->on_dropped(place, bytes);
    }
    void on_overflow(const MessagePlace& place, const zris::ParserEvent::BufferOverflow& overflow) override {
        check(place.link);
        for (MessageSink* out : outputs()) out->on_overflow(place, overflow);
    }
    // A link problem arrives with a LinkPlace of its own rather than inside a MessagePlace, so
    // check() takes it as is.
    void on_link_problem(const LinkPlace& place, std::string_view problem) override {
        check(place);
        for (MessageSink* out : outputs()) out->on_link_problem(place, problem);
    }

    void on_subscription(const MessagePlace& place) override {
        check(place.link);
        for (MessageSink* out : outputs()) out->on_subscription(place);
    }

    // Run once after decode_capture returns, so the rendering code of every output works on
    // whatever the decode gathered. The summary's JSON goes into a local buffer that is then
    // dropped, and all three renderings are named "fuzz".
    void finish(const CaptureOutcome& outcome) {
        json_.flush();
        summary_.render("fuzz", outcome);
        zris::TextBuffer summary_json;
        summary_.render_json(summary_json, "fuzz", outcome);
        plot_.render("fuzz");
    }

private:
    // Built anew on each call from pointers to members, which stay valid as long as the sink
    // lives.
    std::array<MessageSink*, 3> outputs() { return {&json_, &summary_, &plot_}; }
    // The comparison is strict because an offset equal to the length would point past the last
    // byte: for a 10-byte input, offsets 0 through 9 pass.
    void check(const LinkPlace& place) const { require(place.offset < input_len_, "a record lies inside the input"); }

    JsonLines json_;
    SessionSummary summary_;
    SessionPlot plot_;
    uint64_t input_len_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Being static, the stream is opened once per process and reused by every run. The outputs
    // write into it, so only crashes and broken requirements are observed.
    static std::FILE* discard = std::fopen("/dev/null", "w");
    MemorySource source(std::span<const uint8_t>(data, size));
    CheckingSink sink(discard, size);
    CaptureOutcome outcome = decode_capture(source, sink);
    sink.finish(outcome);
    // Unlike record offsets, an error offset may equal size, so an error may point at the end of
    // the input.
    if (outcome.error) require(outcome.error->offset <= size, "an error offset lies inside the input");
    return 0;
}
