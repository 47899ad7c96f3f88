// Calibration cost per sensor sample: a host may calibrate both insoles' 48 channels and derive
// their shear at the full stream rate, so each call should stay well under a microsecond.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "ro_zirazi_dor.h"

namespace {

// A foot in stance: most channels loaded between 5 and 200 kilo-ohms, a few open (0 ohms) or
// beyond the accepted range.
std::array<int32_t, ZRIS_PRESSURE_CHANNELS> typical_sample() {
    std::array<int32_t, ZRIS_PRESSURE_CHANNELS> resistances{};
    uint32_t state = 0x9E3779B9;
    for (int32_t& resistance : resistances) {
        state = state * 1664525 + 1013904223;
        uint32_t pick = state >> 8;
        resistance = pick % 8 == 0 ? 0 : pick % 8 == 1 ? 2'000'000 : static_cast<int32_t>(5'000 + pick % 195'000);
    }
    return resistances;
}

void calibrate_pressure(benchmark::State& state) {
    const auto resistances = typical_sample();
    std::array<double, ZRIS_PRESSURE_CHANNELS> loads{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(zris_calibrate_pressure(resistances.data(), resistances.size(), ZRIS_DEVICE_LEFT,
                                                         loads.data(), loads.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ZRIS_PRESSURE_CHANNELS);
}

void derive_shear(benchmark::State& state) {
    const auto resistances = typical_sample();
    std::array<ShearForce, ZRIS_SHEAR_CHANNELS> forces{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(zris_derive_shear(resistances.data(), resistances.size(), ZRIS_DEVICE_RIGHT,
                                                   forces.data(), forces.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ZRIS_SHEAR_CHANNELS);
}

}  // namespace

BENCHMARK(calibrate_pressure)->Name("zris_calibrate_pressure/48_channels");
BENCHMARK(derive_shear)->Name("zris_derive_shear/3_sensors");

BENCHMARK_MAIN();
