#include "capture_decoder.h"

#include "att_extractor.h"
#include "input_buffer.h"
#include "insole_streams.h"

namespace zris::capture {

namespace {

constexpr uint64_t PROGRESS_STEP = 1 << 20;

// Joins the ATT layer to the stream parsers and passes link problems straight on.
class AttToMessages final : public AttSink {
public:
    explicit AttToMessages(MessageSink& sink) : sink_(sink) {}
    void on_att_value(const AttValue& value) override { streams_.push(value, sink_); }
    void on_link_problem(const LinkPlace& place, std::string_view problem) override {
        sink_.on_link_problem(place, problem);
    }
    void on_disconnection(const LinkPlace& place) override { streams_.close_connection(place, sink_); }

private:
    MessageSink& sink_;
    InsoleStreams streams_;
};

}  // namespace

CaptureOutcome decode_capture(ByteSource& source, MessageSink& sink, const ProgressCallback& progress) {
    CaptureOutcome outcome;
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
        if (!step) {
            outcome.error = step.error();
            break;
        }
        if (*step == ReadStep::End) break;
        ++outcome.records;
        if (record.type == PacketType::Other) ++outcome.records_without_hci;
        if (record.type == PacketType::LinkLayer) {
            link_layer.push(record, extractor, messages);
        } else {
            extractor.push(record, messages);
        }
        if (progress && input.offset() >= next_report) {
            progress(input.offset());
            next_report = input.offset() + PROGRESS_STEP;
        }
    }
    if (progress) progress(input.offset());
    outcome.link_layer = link_layer.counts();
    outcome.link_layer_connections = link_layer.set_ups();
    return outcome;
}

}  // namespace zris::capture
