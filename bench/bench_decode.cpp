// Decoding one typical sensor sample (48 pressure values, 3 + 3 shear values, a full IMU block,
// battery): our decoder against the reference protocol-buffers library, in the same binary, on
// the same bytes. Heap allocations are counted per decode through the global operator new.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench_support.h"
#include "insole.pb.h"
#include "protocol/insole_resp.h"
#include "ratio_reporter.h"

namespace {

// These three strings are both the names the benchmarks register under and the keys print_ratio
// passes to time_ratio, so a rename here changes the reported name and the lookup together.
constexpr const char* OURS = "decode_insole_resp";
constexpr const char* REFERENCE = "libprotobuf_parse";
constexpr const char* REFERENCE_ARENA = "libprotobuf_parse_arena";

// One fixed sequence number, so the bytes that are timed and the message they are checked against
// in bm_decode_insole_resp are built from the same sample.
constexpr uint32_t SEQ_NUM = 4242;

// All three benchmarks parse these bytes from our own encoder, so the reference library is
// measured on exactly what zris::encode_insole_resp writes.
std::vector<uint8_t> typical_payload() {
    std::vector<uint8_t> payload;
    zris::encode_insole_resp(bench_support::typical_sample(SEQ_NUM), payload);
    return payload;
}

// Allocations are summed over the whole timed loop and divided by the iteration count: 3000
// allocations across 1000 decodes report 3 allocs_per_decode.
void report_per_decode(benchmark::State& state, size_t payload_size, uint64_t allocations) {
    auto decodes = static_cast<double>(state.iterations());
    state.counters["allocs_per_decode"] = static_cast<double>(allocations) / decodes;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload_size));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void bm_decode_insole_resp(benchmark::State& state) {
    const std::vector<uint8_t> payload = typical_payload();
    // The round-trip check runs before the allocation count is read, so its own allocations are
    // excluded, and a decoder that returns a different message is skipped rather than timed.
    auto check = zris::decode_insole_resp(payload);
    if (!check || *check != bench_support::typical_sample(SEQ_NUM)) {
        state.SkipWithError("the typical sample does not round-trip");
        return;
    }
    uint64_t before = bench_support::allocation_count;
    for (auto _ : state) {
        // Each iteration builds and drops a fresh message, so whatever it allocates and frees
        // counts against every decode.
        auto message = zris::decode_insole_resp(payload);
        benchmark::DoNotOptimize(message);
    }
    report_per_decode(state, payload.size(), bench_support::allocation_count - before);
}

bool reads_typical_sample(const zris_bench::InsoleResp& message) {
    // The reference parse is only checked for a full set of pressure channels, which shows it
    // reached the repeated field without comparing every value.
    return message.sensor_data().pressure_data().pressure_size() == static_cast<int>(zris::PRESSURE_CHANNELS);
}

// The reference library used plainly: one message object parsed into again and again (its Clear()
// frees the sub-messages, so each parse allocates them anew).
void bm_libprotobuf_parse(benchmark::State& state) {
    const std::vector<uint8_t> payload = typical_payload();
    zris_bench::InsoleResp message;
    // The first parse is untimed and doubles as the check; a failed parse or a short pressure list
    // skips the benchmark.
    if (!message.ParseFromArray(payload.data(), static_cast<int>(payload.size())) || !reads_typical_sample(message)) {
        state.SkipWithError("the reference library does not read the typical sample");
        return;
    }
    uint64_t before = bench_support::allocation_count;
    for (auto _ : state) {
        bool parsed = message.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
        benchmark::DoNotOptimize(parsed);
        // Both the parse result and the message are kept from the optimizer, since the loop uses
        // neither.
        benchmark::DoNotOptimize(message);
    }
    report_per_decode(state, payload.size(), bench_support::allocation_count - before);
}

// The reference library at its best: every message lives in an arena whose block is reused.
void bm_libprotobuf_parse_arena(benchmark::State& state) {
    const std::vector<uint8_t> payload = typical_payload();
    // A static 64 KiB block is handed to the arena as its first block, so while a parse fits in it
    // the arena has no need to go to the heap.
    static char block[64 * 1024];
    google::protobuf::ArenaOptions options;
    options.initial_block = block;
    options.initial_block_size = sizeof block;
    google::protobuf::Arena arena(options);
    auto parse = [&] {
        // Resetting before each parse lets the next message reuse the same block; the pointer
        // returned by the previous call must not be used after this.
        arena.Reset();
        auto* message = google::protobuf::Arena::CreateMessage<zris_bench::InsoleResp>(&arena);
        bool parsed = message->ParseFromArray(payload.data(), static_cast<int>(payload.size()));
        return parsed ? message : nullptr;
    };
    // A null return means the parse failed, which the check below turns into a skip.
    auto* first = parse();
    if (first == nullptr || !reads_typical_sample(*first)) {
        state.SkipWithError("the reference library does not read the typical sample");
        return;
    }
    uint64_t before = bench_support::allocation_count;
    // parse() includes the Reset, so clearing the arena is timed together with each parse.
    for (auto _ : state) benchmark::DoNotOptimize(parse());
    report_per_decode(state, payload.size(), bench_support::allocation_count - before);
}

BENCHMARK(bm_decode_insole_resp)->Name(OURS);
BENCHMARK(bm_libprotobuf_parse)->Name(REFERENCE);
BENCHMARK(bm_libprotobuf_parse_arena)->Name(REFERENCE_ARENA);

void print_ratio(const bench_support::RatioReporter& reporter, const char* reference, const char* how) {
    // A line is printed only when time_ratio yields a value; the reference name goes first and
    // ours second.
    if (auto ratio = reporter.time_ratio(reference, OURS)) {
        std::printf("%s is %.1fx faster than libprotobuf with %s\n", OURS, *ratio, how);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unrecognized flags end the run with status 1 before any benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios are read from the reporter only after every benchmark has run.
    print_ratio(reporter, REFERENCE, "a reused message");
    print_ratio(reporter, REFERENCE_ARENA, "a reused arena");
    benchmark::Shutdown();
    return 0;
}
