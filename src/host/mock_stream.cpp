#include "host/mock_stream.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/immortal.h"
#include "common/string_map.h"
#include "common/timing.h"
#include "host/mock_sample.h"
#include "host/receive_path.h"
#include "protocol/frame.h"

namespace zris::host {

namespace {

using namespace std::chrono_literals;

// Each start gets its own token, so a stop followed at once by a start of the same id ends the old
// generator even if it never saw the id missing from the registry.
using StopToken = std::shared_ptr<std::atomic<bool>>;

struct MockRegistry {
    std::mutex mutex;
    StringMap<StopToken> running;
    std::atomic<size_t> live_threads{0};
};

MockRegistry& mock_registry() { return immortal<MockRegistry>(); }

// Frames one synthetic sample as an insole would; empty if framing failed.
std::vector<uint8_t> mock_frame(const MockSide& side, uint64_t tick, std::vector<uint8_t>& payload) {
    payload.clear();
    encode_insole_resp(mock_sample(side, tick), payload);
    auto frame = encode_frame(payload, sender_header(DEVICE_LEFT));
    return frame ? std::move(*frame) : std::vector<uint8_t>{};
}

void run_generator(const std::string& device_id, const StopToken& stopped) {
    MockSide side = mock_side_for(device_id);
    std::vector<uint8_t> payload;
    for (uint64_t tick = 1; !stopped->load(std::memory_order_acquire); ++tick) {
        std::vector<uint8_t> frame = mock_frame(side, tick, payload);
        if (!frame.empty()) receive(device_id, frame);
        timing::sleep_for(20ms);
    }
}

// Signs the generator out however its thread ends: stopped, out of memory, or ended by a callback
// (pthread_exit) or cancelled, which unwinds the thread's stack. Its id leaves the registry so that
// a later start runs again, but only while the entry holds this generator's own token: after a stop
// the entry may belong to a newer generator.
class Registration {
public:
    Registration(const std::string& device_id, const StopToken& stopped) : device_id_(device_id), stopped_(stopped) {}
    ~Registration() {
        MockRegistry& registry = mock_registry();
        {
            std::lock_guard lock(registry.mutex);
            auto entry = registry.running.find(device_id_);
            if (entry != registry.running.end() && entry->second == stopped_) registry.running.erase(entry);
        }
        registry.live_threads.fetch_sub(1, std::memory_order_acq_rel);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    const std::string& device_id_;
    const StopToken& stopped_;
};

void generator_thread(std::string device_id, StopToken stopped) {
    Registration signed_out_at_exit(device_id, stopped);
    try {
        run_generator(device_id, stopped);
    } catch (const std::exception&) {
        // Out of memory: this generator ends quietly.
    }
}

void start_generator(std::string_view device_id) {
    MockRegistry& registry = mock_registry();
    std::lock_guard lock(registry.mutex);
    if (registry.running.find(device_id) != registry.running.end()) return;
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto entry = registry.running.emplace(std::string(device_id), stopped).first;
    registry.live_threads.fetch_add(1, std::memory_order_acq_rel);
    try {
        std::thread(generator_thread, std::string(device_id), stopped).detach();
    } catch (const std::exception&) {  // no thread (or no memory for its arguments): not running
        registry.live_threads.fetch_sub(1, std::memory_order_acq_rel);
        registry.running.erase(entry);
    }
}

}  // namespace

void stop_mock_stream() {
    MockRegistry& registry = mock_registry();
    std::lock_guard lock(registry.mutex);
    for (auto& [id, stopped] : registry.running) stopped->store(true, std::memory_order_release);
    registry.running.clear();
}

void start_mock_stream(std::string_view device_id) noexcept {
    try {
        start_generator(device_id);
    } catch (const std::exception&) {
        // Out of memory: no stream starts.
    }
}

size_t running_mock_generators() { return mock_registry().live_threads.load(std::memory_order_acquire); }

}  // namespace zris::host
