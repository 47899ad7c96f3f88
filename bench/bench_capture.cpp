// zris-capture's decode path (capture bytes to JSON lines) on a capture of typical sensor traffic
// in btsnoop, pcap and pcapng, beside tshark reading the same pcapng file and printing its ATT
// handles and values. Both are timed in
// CPU seconds, ours of this process and tshark's of its own (a child), so a busy machine shifts
// neither; the figures are bytes of capture per second.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench_support.h"
#include "capture_decoder.h"
#include "capture_writer.h"
#include "outputs/json_lines.h"

namespace {

using namespace zris::testing;

constexpr uint32_t SAMPLES_PER_INSOLE = 10000;  // 200 s of a pair streaming at 50 Hz

// Two insoles streaming at 50 Hz, interleaved, one sample per notification as a 247-byte MTU
// carries it.
const std::vector<TestPacket>& typical_packets() {
    static const std::vector<TestPacket> packets = [] {
        std::vector<TestPacket> packets;
        std::vector<uint8_t> payload;
        int64_t time_us = 1765560000000000;
        for (uint32_t seq = 1; seq <= SAMPLES_PER_INSOLE; ++seq) {
            for (uint16_t connection : {uint16_t{0x0040}, uint16_t{0x0041}}) {
                zris::InsoleResp sample = bench_support::typical_sample(seq);
                if (connection == 0x0041) sample.sensor_data->device_id = zris::DeviceId::DEVICE_RIGHT;
                payload.clear();
                zris::encode_insole_resp(sample, payload);
                auto frame = zris::encode_frame(payload, zris::sender_header(zris::DEVICE_LEFT)).value();
                for (auto& acl : acl_fragments(connection, true, att_frame(0x1B, 0x000E, frame), 251)) {
                    packets.push_back(TestPacket{time_us, true, H4Type::Acl, std::move(acl)});
                }
                time_us += 10000;
            }
        }
        return packets;
    }();
    return packets;
}

// The formats measured: a btsnoop log of the kind phones write, pcap, and pcapng as dumpcap saves.
constexpr CaptureKind MEASURED[] = {CaptureKind::BtsnoopH4, CaptureKind::PcapMicroLittle, CaptureKind::PcapngLittle};

const std::vector<uint8_t>& typical_capture(CaptureKind kind) {
    static std::map<CaptureKind, std::vector<uint8_t>> captures;
    auto& bytes = captures[kind];
    if (bytes.empty()) bytes = write_capture(kind, typical_packets());
    return bytes;
}

std::map<std::string, double> bytes_per_second;  // by benchmark name

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU time of the children that have ended, user and system.
double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void capture_to_json_lines(benchmark::State& state, CaptureKind kind) {
    const auto& capture = typical_capture(kind);
    static std::FILE* discard = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        double start = process_cpu_seconds();
        zris::capture::MemorySource source(capture);
        zris::capture::JsonLines lines(discard);
        auto outcome = zris::capture::decode_capture(source, lines);
        lines.flush();
        if (outcome.error) state.SkipWithError(outcome.error->message.c_str());
        state.SetIterationTime(process_cpu_seconds() - start);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture.size()));
}

void tshark_att_values(benchmark::State& state) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
        state.SkipWithError("tshark is not installed (scripts/install-deps test)");
        return;
    }
    const auto& capture = typical_capture(CaptureKind::PcapngLittle);
    auto path = std::filesystem::temp_directory_path() / "zris_bench_capture.pcapng";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(capture.data(), 1, capture.size(), file);
    std::fclose(file);
    std::string command = "tshark -r " + path.string() + " -T fields -e btatt.handle -e btatt.value >/dev/null 2>&1";
    for (auto _ : state) {
        double start = children_cpu_seconds();
        if (std::system(command.c_str()) != 0) state.SkipWithError("tshark failed");
        state.SetIterationTime(children_cpu_seconds() - start);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture.size()));
    std::filesystem::remove(path);
}

BENCHMARK_CAPTURE(capture_to_json_lines, btsnoop, CaptureKind::BtsnoopH4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capture_to_json_lines, pcap, CaptureKind::PcapMicroLittle)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capture_to_json_lines, pcapng, CaptureKind::PcapngLittle)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(tshark_att_values)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Remembers each benchmark's rate so the run can close with the ratio.
class RateReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so piped output stays readable.
    RateReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            double rate = run.counters.count("bytes_per_second") ? double(run.counters.at("bytes_per_second")) : 0;
            bytes_per_second[run.run_name.function_name] = rate;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double tshark = bytes_per_second["tshark_att_values"];
    for (CaptureKind kind : MEASURED) {
        std::string format = kind == CaptureKind::BtsnoopH4 ? "btsnoop" : kind == CaptureKind::PcapMicroLittle ? "pcap" : "pcapng";
        double ours = bytes_per_second["capture_to_json_lines/" + format];
        std::printf("%s capture of %.1f MB: zris-capture decode %.1f MB/s", format.c_str(), typical_capture(kind).size() / 1e6,
                    ours / 1e6);
        if (kind == CaptureKind::PcapngLittle && tshark > 0) {
            std::printf(", tshark ATT values %.1f MB/s, ratio %.1fx", tshark / 1e6, ours / tshark);
        }
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
