/*
 * Drives one capture from bytes to messages: it opens the capture and reads records one at a time
 * into a single reused CaptureRecord. Each record goes either through the link-layer tracker or
 * straight to the ATT extractor. AttToMessages receives the ATT values and routes them to the
 * stream parsers or the sink, by the role that GATT discovery has given each handle. Counts, the
 * format name and any read error are gathered into the returned CaptureOutcome.
 */
#include "capture_decoder.h"

#include "link/att_extractor.h"
#include "link/gatt_discovery.h"
#include "link/hci_advertising_events.h"
#include "formats/input_buffer.h"
#include "streams/insole_streams.h"
#include "link/link_layer_advertising.h"

namespace zris::capture {

namespace {

// Progress is reported about once per 1 << 20 = 1,048,576 bytes read; the loop below shows how the
// next threshold moves.
constexpr uint64_t PROGRESS_STEP = 1 << 20;

// Joins the ATT layer to the stream parsers, with what discovery and advertising tell of each
// connection, and passes link problems straight on.
class AttToMessages final : public AttSink {
public:
    explicit AttToMessages(MessageSink& sink) : sink_(sink) {}
    void on_att_value(const AttValue& value) override {
        // Insole data and still-undecided handles both reach the stream parsers and differ only in
        // the flag passed. Subscriptions go to the sink, and any other role is dropped.
        switch (discovery_.role_of(value)) {
            case HandleRole::InsoleData: return streams_.push(value, true, sink_);
            case HandleRole::Undecided: return streams_.push(value, false, sink_);
            case HandleRole::Subscription: return sink_.on_subscription(MessagePlace{value.place, value.handle});
            case HandleRole::Other: return;
        }
    }
    void on_link_problem(const LinkPlace& place, std::string_view problem) override {
        sink_.on_link_problem(place, problem);
    }
    // The connection's streams are closed through the sink, then discovery drops what it learned
    // under that key. A later connection with the same key therefore starts with no known handles.
    void on_disconnection(const LinkPlace& place) override {
        streams_.close_connection(place, sink_);
        discovery_.forget(place.connection_key());
    }
    void on_att_pdu(const LinkPlace& place, std::span<const uint8_t> pdu) override { discovery_.on_att_pdu(place, pdu); }
    void on_advertising_pdu(const LinkPlace& place, std::span<const uint8_t> pdu) override {
        read_advertising_pdu(place.controller, pdu, streams_.sides());
    }
    // Not part of AttSink: decode_capture calls it for HCI event records, before the extractor
    // gets the same record.
    void on_hci_event(const CaptureRecord& event) { read_advertising_event(event, streams_.sides()); }

private:
    MessageSink& sink_;
    GattDiscovery discovery_;
    InsoleStreams streams_;
};

}  // namespace

CaptureOutcome decode_capture(ByteSource& source, MessageSink& sink, const ProgressCallback& progress) {
    CaptureOutcome outcome;
    // The buffer is sized to MAX_RECORD_LEN, enough to peek the largest accepted record whole.
    InputBuffer input(source, MAX_RECORD_LEN);
    auto opened = open_capture(input);
    if (!opened) {
        outcome.error = opened.error();
        return outcome;
    }
    RecordReader& reader = **opened;
    outcome.format = reader.format_name();
    AttExtractor extractor;
    LinkLayerTracker link_layer;
    AttToMessages messages(sink);
    CaptureRecord record;
    uint64_t next_report = PROGRESS_STEP;
    for (;;) {
        auto step = reader.next(record);
        // A read error is kept in the outcome and ends the loop; records routed before it stay
        // delivered.
        if (!step) {
            outcome.error = step.error();
            break;
        }
        if (*step == ReadStep::End) break;
        ++outcome.records;
        if (record.type == PacketType::Other) ++outcome.records_without_hci;
        // Over-the-air link-layer records go through the tracker, which feeds the extractor and
        // messages. Every other record, including those counted as Other, goes to the extractor
        // directly.
        if (record.type == PacketType::LinkLayer) {
            link_layer.push(record, extractor, messages);
        } else {
            if (record.type == PacketType::Event) messages.on_hci_event(record);
            extractor.push(record, messages);
        }
        // Example: the first report comes once the offset reaches 1,048,576. If the offset is
        // 1,200,000 by then, the next report waits for 2,248,576.
        if (progress && input.offset() >= next_report) {
            progress(input.offset());
            next_report = input.offset() + PROGRESS_STEP;
        }
    }
    // A last report with the final offset is made however reading ended, error included.
    if (progress) progress(input.offset());
    outcome.link_layer = link_layer.counts();
    outcome.link_layer_connections = link_layer.set_ups();
    return outcome;
}

}  // namespace zris::capture
