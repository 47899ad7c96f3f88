// The C calls that the Python face's two hottest functions wrap, measured directly, so that
// bench/python_face.py can report what the Python face adds: building a battery request, and
// feeding one 20-byte BLE notification (a complete battery-answer frame) with no callback set.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "ro_zirazi_dor.h"

namespace {

// The notification python_face.py feeds as well: InsoleResp { battery_data { 80 %, 3900 mV } }.
constexpr std::array<uint8_t, 20> NOTIFICATION = {0x56, 0x4c, 0x4d, 0x52, 0x02, 0x21, 0x07, 0x00, 0x01, 0x02,
                                                  0x00, 0x62, 0x05, 0x08, 0x50, 0x10, 0xbc, 0x1e, 0xd2, 0xe1};

void BM_BuildBatteryRequest(benchmark::State& state) {
    uint32_t msg_id = 0;
    for (auto _ : state) {
        ZrisBytes frame = zris_build_battery_request(++msg_id);
        benchmark::DoNotOptimize(frame.data);
        zris_free_bytes(frame);
    }
}
BENCHMARK(BM_BuildBatteryRequest);

void BM_ReceiveNotification(benchmark::State& state) {
    for (auto _ : state) zris_did_receive_data("left", NOTIFICATION.data(), NOTIFICATION.size());
}
BENCHMARK(BM_ReceiveNotification);

}  // namespace

BENCHMARK_MAIN();
