// The core of the Python StreamParser: rendering one typical sensor sample as JSON, and a whole
// push of typical frames in 244-byte notifications (decode, sequence tracking, rendering), without
// the Python objects. Heap allocations are counted per message; both should be 0 once warm.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "protocol/frame.h"
#include "protocol/json/insole_resp_json.h"
#include "protocol/parser/stream_parser.h"

namespace {

// Each push hands the parser 244 bytes; the last push of the stream may be shorter.
constexpr size_t NOTIFICATION_LEN = 244;
constexpr uint32_t FRAMES = 1000;

void report_per_message(benchmark::State& state, int64_t messages, uint64_t allocations) {
    state.counters["allocs_per_message"] = static_cast<double>(allocations) / static_cast<double>(messages);
    state.SetItemsProcessed(messages);
}

void bm_render_insole_resp_json(benchmark::State& state) {
    const zris::InsoleResp sample = bench_support::typical_sample(4242);
    zris::TextBuffer out;
    (void)zris::json::render_insole_resp_json(sample, out);
    uint64_t before = bench_support::allocation_count;
    for (auto _ : state) {
        out.clear();
        auto text = zris::json::render_insole_resp_json(sample, out);
        benchmark::DoNotOptimize(text);
    }
    report_per_message(state, state.iterations(), bench_support::allocation_count - before);
    // The label gives the size of the final render, which is the same sample each time.
    state.SetLabel(std::to_string(out.size()) + " bytes of JSON");
}

std::vector<uint8_t> typical_stream() {
    std::vector<uint8_t> stream;
    // Sequence numbers start at 0 here, whereas bench_support::sensor_frames starts at 1.
    for (uint32_t seq = 0; seq < FRAMES; ++seq) {
        std::vector<uint8_t> payload;
        zris::encode_insole_resp(bench_support::typical_sample(seq), payload);
        auto frame = zris::encode_frame(payload, zris::sender_header(zris::DEVICE_LEFT)).value();
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

// Continuous sequence numbers across passes, so no warning is built.
void bm_stream_parser_push(benchmark::State& state) {
    const std::vector<uint8_t> stream = typical_stream();
    zris::StreamParser parser(false, true);
    auto push_all = [&] {
        size_t texts = 0;
        for (size_t at = 0; at < stream.size(); at += NOTIFICATION_LEN) {
            size_t len = std::min(NOTIFICATION_LEN, stream.size() - at);
            auto pushed = parser.push(std::span<const uint8_t>(stream.data() + at, len));
            // A push that reports failure contributes no texts to the count.
            texts += pushed.failure ? 0 : pushed.texts.size();
        }
        return texts;
    };
    // The untimed first pass must turn all 1000 frames into texts; otherwise the benchmark is
    // skipped instead of timing failed decodes.
    if (push_all() != FRAMES) {
        state.SkipWithError("the typical stream does not decode");
        return;
    }
    parser.reset_stats();
    uint64_t before = bench_support::allocation_count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(push_all());
        // reset_stats runs inside the timed loop, so its cost is included in every pass.
        parser.reset_stats();
    }
    // Each iteration pushes the whole stream, so the number of messages is iterations times 1000
    // frames: 50 iterations give 50000.
    report_per_message(state, state.iterations() * FRAMES, bench_support::allocation_count - before);
}

}  // namespace

BENCHMARK(bm_render_insole_resp_json);
BENCHMARK(bm_stream_parser_push)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
