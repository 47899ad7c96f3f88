// The C receive path end to end: zris_did_receive_data with all six receive callbacks set, on a
// stream of typical sensor frames (48 pressure channels, 3 + 3 shear, IMU, battery), fed one frame
// per call and cut into BLE-sized notifications of 20 and 244 bytes. Heap allocations are counted
// through the global operator new and reported per frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <vector>

#include "bench_support.h"
#include "ro_zirazi_dor.h"

namespace {

using bench_support::FRAMES_IN_STREAM;
using bench_support::notifications;
using bench_support::sensor_frames;

constexpr const char* DEVICE_ID = "left-insole";

template <class Record>
void consume(const char*, const Record* record) {
    benchmark::DoNotOptimize(record);
}

void set_receive_callbacks() {
    zris_set_pressure_callback(consume<PressureSample>);
    zris_set_shear_callback(consume<ShearSample>);
    zris_set_imu_callback(consume<ImuSample>);
    zris_set_battery_callback(consume<BatterySample>);
    zris_set_device_info_callback(consume<DeviceInfoRecord>);
    zris_set_device_event_callback(consume<DeviceEventSample>);
}

// Feeds the chunks round and round (iterations count chunks) and reports frames per second and
// heap allocations per frame.
void feed_chunks(benchmark::State& state, const std::vector<std::vector<uint8_t>>& chunks) {
    set_receive_callbacks();
    for (const auto& chunk : chunks) zris_did_receive_data(DEVICE_ID, chunk.data(), chunk.size());  // warm-up
    double frames_per_chunk = static_cast<double>(FRAMES_IN_STREAM) / static_cast<double>(chunks.size());
    uint64_t allocations_before = bench_support::allocation_count;
    size_t next = 0;
    for (auto _ : state) {
        const auto& chunk = chunks[next];
        zris_did_receive_data(DEVICE_ID, chunk.data(), chunk.size());
        next = next + 1 == chunks.size() ? 0 : next + 1;
    }
    double frames = static_cast<double>(state.iterations()) * frames_per_chunk;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] = static_cast<double>(bench_support::allocation_count - allocations_before) / frames;
}

void BM_ReceiveOneFramePerCall(benchmark::State& state) { feed_chunks(state, sensor_frames()); }

void BM_ReceiveNotifications(benchmark::State& state) {
    feed_chunks(state, notifications(static_cast<size_t>(state.range(0))));
}

BENCHMARK(BM_ReceiveOneFramePerCall);
BENCHMARK(BM_ReceiveNotifications)->Arg(20)->Arg(244);

}  // namespace

BENCHMARK_MAIN();
