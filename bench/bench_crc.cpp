// CRC throughput over a typical sensor frame (240 bytes) and a 4 KiB block: CRC-16 runs over every
// received frame, CRC-32 over firmware images and their chunks.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "protocol/crc.h"

namespace {

std::vector<uint8_t> block_of(size_t size) {
    std::vector<uint8_t> block(size);
    uint32_t state = 0x9E3779B9;
    for (auto& byte : block) {
        state = state * 1664525 + 1013904223;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return block;
}

template <auto crc>
void bm_crc(benchmark::State& state) {
    const std::vector<uint8_t> block = block_of(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crc(block));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(bm_crc<zris::crc16>)->Name("crc16")->Arg(240)->Arg(4096);
BENCHMARK(bm_crc<zris::crc32>)->Name("crc32")->Arg(4096);

BENCHMARK_MAIN();
