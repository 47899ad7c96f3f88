// Drives zris_did_receive_data for an instruction profile: a stream of typical sensor frames in
// notifications of argv[1] bytes (default 20) with the four sensor callbacks set, fed argv[2] times
// (default 20) after one warm-up round. Calls that complete no frame and calls that complete at
// least one go through two separate functions, so a profiler can count them apart:
//   valgrind --tool=callgrind --toggle-collect='*receive_completing_none*' profile_receive 20
//   valgrind --tool=callgrind --toggle-collect='*receive_completing_frames*' profile_receive 20
// It prints how many calls of each kind it made, to turn totals into costs per call.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "ro_zirazi_dor.h"

namespace {

constexpr const char* DEVICE_ID = "left-insole";

// noipa: two identical bodies must stay two functions for the profiler.

template <class Record>
void consume(const char*, const Record* record) {
    asm volatile("" : : "r"(record) : "memory");
}

[[gnu::noipa]] void receive_completing_none(const std::vector<uint8_t>& chunk) {
    zris_did_receive_data(DEVICE_ID, chunk.data(), chunk.size());
}

[[gnu::noipa]] void receive_completing_frames(const std::vector<uint8_t>& chunk) {
    zris_did_receive_data(DEVICE_ID, chunk.data(), chunk.size());
}

struct Notification {
    std::vector<uint8_t> bytes;
    bool completes_frame;
};

// The stream cut like bench_support::notifications, each piece marked by whether a frame ends in it.
std::vector<Notification> marked_notifications(size_t size) {
    std::vector<uint8_t> stream;
    std::vector<size_t> frame_ends;
    for (const auto& frame : bench_support::sensor_frames()) {
        stream.insert(stream.end(), frame.begin(), frame.end());
        frame_ends.push_back(stream.size());
    }
    std::vector<Notification> marked;
    size_t start = 0;
    auto next_end = frame_ends.begin();
    for (auto& piece : bench_support::cut(stream, size)) {
        size_t end = start + piece.size();
        bool completes = next_end != frame_ends.end() && *next_end <= end;
        while (next_end != frame_ends.end() && *next_end <= end) ++next_end;
        marked.push_back({std::move(piece), completes});
        start = end;
    }
    return marked;
}

}  // namespace

int main(int argc, char** argv) {
    size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (size == 0 || rounds <= 0) return 2;
    zris_set_pressure_callback(consume<PressureSample>);
    zris_set_shear_callback(consume<ShearSample>);
    zris_set_imu_callback(consume<ImuSample>);
    zris_set_battery_callback(consume<BatterySample>);
    const std::vector<Notification> notifications = marked_notifications(size);
    for (const auto& n : notifications) zris_did_receive_data(DEVICE_ID, n.bytes.data(), n.bytes.size());
    unsigned long none = 0, completing = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& n : notifications) {
            if (n.completes_frame) {
                receive_completing_frames(n.bytes);
                ++completing;
            } else {
                receive_completing_none(n.bytes);
                ++none;
            }
        }
    }
    std::printf("%lu calls completing no frame, %lu calls completing frames (%u frames per round of %zu calls)\n",
                none, completing, bench_support::FRAMES_IN_STREAM, notifications.size());
    return 0;
}
