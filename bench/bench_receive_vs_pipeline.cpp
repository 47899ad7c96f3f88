// The C receive path against the pipeline a host developer would write with the reference
// protocol-buffers library (libprotobuf_peer.h), in the same binary on the same bytes: a stream
// of typical sensor frames in 20- and 244-byte notifications with the four sensor callbacks set, and
// a notification that completes no frame. Before measuring, both must deliver the same records.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "libprotobuf_peer.h"
#include "protocol/frame.h"
#include "ratio_reporter.h"
#include "ro_zirazi_dor.h"

namespace {

using bench_support::FRAMES_IN_STREAM;
using libprotobuf_peer::LibprotobufPipeline;
using libprotobuf_peer::PipelineCallbacks;
using Chunks = std::vector<std::vector<uint8_t>>;

// Each use feeds zris_did_receive_data under its own device ID, keeping the equivalence check, the
// timed stream and the incomplete frame apart.
constexpr const char* DEVICE_ID = "left-insole";
constexpr const char* CHECK_DEVICE_ID = "checked-insole";
constexpr const char* NO_FRAME_DEVICE_ID = "no-frame-insole";
// Each size is benchmarked for both sides, checked in main and reported by print_ratios.
constexpr int64_t NOTIFICATION_SIZES[] = {20, 244};

template <class Record>
void consume(const char*, const Record* record) {
    benchmark::DoNotOptimize(record);
}
// The kit and the pipeline get the same four callbacks, so each does the same work per delivered
// record; the kit's device-info and device-event callbacks are not set here.
constexpr PipelineCallbacks CONSUMING{consume<PressureSample>, consume<ShearSample>, consume<ImuSample>,
                                      consume<BatterySample>};

// The kit's callbacks are process-wide; passing {} sets value-initialized members, which clears
// what an earlier run left.
void set_kit_callbacks(const PipelineCallbacks& callbacks) {
    zris_set_pressure_callback(callbacks.pressure);
    zris_set_shear_callback(callbacks.shear);
    zris_set_imu_callback(callbacks.imu);
    zris_set_battery_callback(callbacks.battery);
}

// ---- Both deliver the same records ----

template <class Record>
std::vector<Record> recorded;
template <class Record>
void record(const char*, const Record* sample) {
    // Copies every delivered sample into one vector per record type, which Delivered later drains.
    recorded<Record>.push_back(*sample);
}
constexpr PipelineCallbacks RECORDING{record<PressureSample>, record<ShearSample>, record<ImuSample>,
                                      record<BatterySample>};

auto fields(const PressureSample& s) {
    // The C arrays are copied with std::to_array so the tuples compare them element by element;
    // scalar-only records below can simply be tied.
    return std::tuple(s.seq_num, s.timestamp_ms, s.pressure_count, s.raw_count, std::to_array(s.pressure),
                      std::to_array(s.raw_pressure));
}
auto fields(const ShearSample& s) {
    return std::tuple(s.seq_num, s.timestamp_ms, std::to_array(s.shear_x), std::to_array(s.shear_y));
}
auto fields(const ImuSample& s) {
    return std::tie(s.device_id, s.timestamp_ms, s.acc_x, s.acc_y, s.acc_z, s.gyro_x, s.gyro_y, s.gyro_z,
                    s.raw_acc_x, s.raw_acc_y, s.raw_acc_z, s.raw_gyro_x, s.raw_gyro_y, s.raw_gyro_z, s.acc_scale,
                    s.gyro_scale, s.acc_x_mg, s.acc_y_mg, s.acc_z_mg, s.gyro_x_dps, s.gyro_y_dps, s.gyro_z_dps);
}
auto fields(const BatterySample& s) { return std::tie(s.device_id, s.battery_pct, s.voltage_mv, s.status); }

struct Delivered {
    // Each initializer moves out what the callbacks recorded and leaves an empty vector, so a
    // Delivered built right after one side is fed holds that side's records and readies the store
    // for the other.
    std::vector<PressureSample> pressure = std::exchange(recorded<PressureSample>, {});
    std::vector<ShearSample> shear = std::exchange(recorded<ShearSample>, {});
    std::vector<ImuSample> imu = std::exchange(recorded<ImuSample>, {});
    std::vector<BatterySample> battery = std::exchange(recorded<BatterySample>, {});
};

template <class Record>
bool same_records(const std::vector<Record>& a, const std::vector<Record>& b) {
    // The kit's side must hold exactly FRAMES_IN_STREAM records and the four-iterator std::equal
    // also demands equal lengths, so 999 of 1000 frames on either side fails.
    return a.size() == FRAMES_IN_STREAM &&
           std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Record& x, const Record& y) {
               return fields(x) == fields(y);
           });
}

bool pipeline_delivers_what_kit_does(const Chunks& chunks) {
    // The kit is fed and drained into kit before the pipeline runs, so the two sides' records
    // never mix in the shared vectors.
    set_kit_callbacks(RECORDING);
    for (const auto& chunk : chunks) zris_did_receive_data(CHECK_DEVICE_ID, chunk.data(), chunk.size());
    Delivered kit;
    LibprotobufPipeline pipeline(CHECK_DEVICE_ID, RECORDING);
    for (const auto& chunk : chunks) pipeline.receive(chunk.data(), chunk.size());
    Delivered peer;
    // Clearing the kit's callbacks stops later kit calls from pushing into the recorded vectors.
    set_kit_callbacks({});
    return same_records(kit.pressure, peer.pressure) && same_records(kit.shear, peer.shear) &&
           same_records(kit.imu, peer.imu) && same_records(kit.battery, peer.battery);
}

// ---- A stream of typical frames ----

// Feeds the notifications round and round (iterations count notifications) and reports frames per
// second and heap allocations per frame.
template <class Receive>
void feed_stream(benchmark::State& state, Receive receive) {
    const Chunks chunks = bench_support::notifications(static_cast<size_t>(state.range(0)));
    // One untimed pass through the whole stream lets buffers grow before allocations are counted.
    for (const auto& chunk : chunks) receive(chunk);  // warm-up
    uint64_t allocations_before = bench_support::allocation_count;
    size_t next = 0;
    for (auto _ : state) {
        receive(chunks[next]);
        // Wraps to the first notification after the last, so the stream repeats without bound.
        next = next + 1 == chunks.size() ? 0 : next + 1;
    }
    // Converts notifications into frames: with 5000 chunks for the 1000-frame stream, 10000
    // iterations count 2000 frames.
    double frames = static_cast<double>(state.iterations()) * FRAMES_IN_STREAM / static_cast<double>(chunks.size());
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] = static_cast<double>(bench_support::allocation_count - allocations_before) / frames;
}

void kit_receive(benchmark::State& state) {
    // Callbacks are set before feeding and cleared after, since the kit keeps them globally while
    // the pipeline holds its own.
    set_kit_callbacks(CONSUMING);
    feed_stream(state, [](const std::vector<uint8_t>& chunk) {
        zris_did_receive_data(DEVICE_ID, chunk.data(), chunk.size());
    });
    set_kit_callbacks({});
}

void pipeline_receive(benchmark::State& state) {
    // The pipeline is built per benchmark run, so each run starts from its own fresh state.
    LibprotobufPipeline pipeline(DEVICE_ID, CONSUMING);
    feed_stream(state, [&](const std::vector<uint8_t>& chunk) { pipeline.receive(chunk.data(), chunk.size()); });
}

// ---- A notification that completes no frame ----

// A frame long enough that 800 notifications of 20 bytes leave it incomplete: every timed call
// appends and finds the frame still waiting. Its last byte, fed untimed, completes it (the zero
// payload does not decode), so each round starts from an empty buffer of warm capacity.
template <class Receive>
void feed_incomplete_frame(benchmark::State& state, Receive receive) {
    // A 16000-byte payload makes the frame longer than 800 notifications of 20 bytes.
    std::vector<uint8_t> frame =
        zris::encode_frame(std::vector<uint8_t>(16000), zris::sender_header(zris::DEVICE_LEFT)).value();
    // The last byte is held back, so the remaining chunks never complete the frame while timed.
    const std::vector<uint8_t> last_byte{frame.back()};
    frame.pop_back();
    const Chunks chunks = bench_support::cut(frame, 20);
    size_t next = 0;
    for (auto _ : state) {
        receive(chunks[next]);
        // After the last chunk, the held-back byte is fed with timing paused, completing the frame
        // before the round restarts.
        if (++next == chunks.size()) {
            state.PauseTiming();
            receive(last_byte);
            next = 0;
            state.ResumeTiming();
        }
    }
    // Iterations count notifications here, so this is notifications per second.
    state.counters["notifications/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void kit_no_frame_notification(benchmark::State& state) {
    feed_incomplete_frame(state, [](const std::vector<uint8_t>& chunk) {
        zris_did_receive_data(NO_FRAME_DEVICE_ID, chunk.data(), chunk.size());
    });
}

void pipeline_no_frame_append(benchmark::State& state) {
    LibprotobufPipeline pipeline(NO_FRAME_DEVICE_ID, CONSUMING);
    feed_incomplete_frame(state, [&](const std::vector<uint8_t>& chunk) {
        pipeline.receive(chunk.data(), chunk.size());
    });
}

// One run per notification size, named with a /20 or /244 suffix, which print_ratios appends when
// looking runs up.
BENCHMARK(kit_receive)->ArgsProduct({{std::begin(NOTIFICATION_SIZES), std::end(NOTIFICATION_SIZES)}});
BENCHMARK(pipeline_receive)->ArgsProduct({{std::begin(NOTIFICATION_SIZES), std::end(NOTIFICATION_SIZES)}});
BENCHMARK(kit_no_frame_notification);
BENCHMARK(pipeline_no_frame_append);

void print_ratios(const bench_support::RatioReporter& reporter) {
    for (int64_t size : NOTIFICATION_SIZES) {
        std::string suffix = "/";
        suffix += std::to_string(size);
        // The pipeline's name goes first and the kit's second, the reverse of the no-frame
        // comparison below, matching how each printed sentence reads.
        if (auto ratio = reporter.time_ratio("pipeline_receive" + suffix, "kit_receive" + suffix)) {
            std::printf("%3lld-byte notifications: the kit delivers %.2fx the pipeline's frames/s\n",
                        static_cast<long long>(size), *ratio);
        }
    }
    if (auto ratio = reporter.time_ratio("kit_no_frame_notification", "pipeline_no_frame_append")) {
        std::printf("a notification that completes no frame costs the kit %.2fx the pipeline's append\n", *ratio);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (int64_t size : NOTIFICATION_SIZES) {
        // The equivalence check runs for every size before anything is timed; a mismatch exits
        // with 1 and runs no benchmark.
        if (!pipeline_delivers_what_kit_does(bench_support::notifications(static_cast<size_t>(size)))) {
            std::fprintf(stderr, "the pipeline and the kit deliver different records (%lld-byte notifications)\n",
                         static_cast<long long>(size));
            return 1;
        }
    }
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
