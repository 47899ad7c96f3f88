// A small C++ host written against the installed header: the C functions wrapped the way a C++
// host would (owned frame, arrays, a captureless lambda as callback).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <ro_zirazi_dor.h>

namespace {

// Incremented on the kit's callback thread and polled here on the main thread, so it must be
// atomic to be read without a data race.
std::atomic<int> imu_samples{0};

// Deleter for OwnedFrame: it gives the buffer back to the kit through zris_free_bytes and then
// deletes the heap ZrisBytes that held it, so the frame is released on every return path.
struct FrameRelease {
    void operator()(ZrisBytes *frame) const {
        zris_free_bytes(*frame);
        delete frame;
    }
};
using OwnedFrame = std::unique_ptr<ZrisBytes, FrameRelease>;

bool request_frame_builds() {
    // The returned ZrisBytes is moved onto the heap so the unique_ptr can own it; the frame is
    // released when the function returns, after the check below.
    OwnedFrame frame{new ZrisBytes(zris_build_enable_sensor_stream_request(2, ZRIS_DEFAULT_SAMPLE_RATE_HZ))};
    return frame->data != nullptr && frame->len > 13 && frame->data[0] == 'V';
}

bool shear_derives() {
    std::array<int32_t, ZRIS_PRESSURE_CHANNELS> resistances{};
    resistances.fill(20000);
    std::array<ShearForce, ZRIS_SHEAR_CHANNELS> forces{};
    // The full-size output must be accepted, while the same call with room for only 2 forces must
    // be refused with ZRIS_ERR_SHORT.
    return zris_derive_shear(resistances.data(), resistances.size(), ZRIS_DEVICE_RIGHT, forces.data(),
                             forces.size()) == ZRIS_OK &&
           zris_derive_shear(resistances.data(), resistances.size(), ZRIS_DEVICE_RIGHT, forces.data(), 2) ==
               ZRIS_ERR_SHORT;
}

bool mock_stream_delivers() {
    // A captureless lambda converts to a plain function pointer, which is what the C API takes. It
    // can still reach the counter because imu_samples has static storage.
    zris_set_imu_callback([](const char *, const ImuSample *) { imu_samples.fetch_add(1); });
    zris_start_mock_stream("consumer-right");
    // Polls every 10 ms until the first sample arrives or five seconds pass. The stream is stopped
    // either way before the result is read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (imu_samples.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    zris_stop_mock_stream();
    return imu_samples.load() > 0;
}

bool check(bool passed, const char *failure) {
    if (!passed) std::fprintf(stderr, "%s\n", failure);
    return passed;
}

}  // namespace

int main() {
    // Bitwise & rather than && so every check runs and prints its own failure even after an
    // earlier one fails.
    const bool ok = check(request_frame_builds(), "no stream request frame") &
                    check(shear_derives(), "shear did not answer as documented") &
                    check(mock_stream_delivers(), "no IMU sample from the synthetic stream");
    if (ok) std::printf("C++ consumer: kit %s works\n", ZRIS_VERSION);
    return ok ? 0 : 1;
}
