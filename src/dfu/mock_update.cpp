#include "dfu/mock_update.h"

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "common/logging.h"
#include "common/timing.h"
#include "dfu/log_target.h"
#include "dfu/ota_waiter.h"
#include "protocol/insole_resp.h"

namespace zris {

namespace {

using namespace std::chrono_literals;
using logging::Level;

constexpr int LOOKUP_ATTEMPTS = 20;
constexpr uint32_t SCRIPT_CHUNK = 512;
constexpr uint32_t SCRIPT_CHUNKS_AFTER_FIRST = 20;
constexpr uint32_t SCRIPT_IMAGE_LENGTH = SCRIPT_CHUNK * SCRIPT_CHUNKS_AFTER_FIRST;  // 10240

OtaResponse scripted(OtaState state, uint32_t offset) { return {static_cast<uint32_t>(state), offset, 0}; }

// The update registers its waiter about half a second after it starts; keep looking for about
// two seconds so a simulation started a little early still finds it.
std::shared_ptr<OtaWaiter> find_waiter(std::string_view device_id) {
    for (int attempt = 1; attempt <= LOOKUP_ATTEMPTS; ++attempt) {
        if (auto waiter = ota_registry::find(device_id)) return waiter;
        timing::sleep_for(100ms);
    }
    return nullptr;
}

// The script does not wait for the update: it relies on each answer being taken within 150 ms.
void play_script(OtaWaiter& waiter) {
    timing::sleep_for(1500ms);
    waiter.store(scripted(OtaState::DOWNLOADING, 0));
    for (uint32_t k = 1; k <= SCRIPT_CHUNKS_AFTER_FIRST; ++k) {
        timing::sleep_for(150ms);
        waiter.store(scripted(OtaState::DOWNLOADING, SCRIPT_CHUNK * k));
    }
    timing::sleep_for(1000ms);
    waiter.store(scripted(OtaState::VERIFYING, SCRIPT_IMAGE_LENGTH));
    timing::sleep_for(1000ms);
    waiter.store(scripted(OtaState::REBOOTING, SCRIPT_IMAGE_LENGTH));
}

void run_mock_update(const std::string& device_id) {
    logging::log(Level::Info, TARGET_DFU, "Mock DFU thread started for device: ", device_id);
    std::shared_ptr<OtaWaiter> waiter = find_waiter(device_id);
    if (!waiter) {
        logging::log(Level::Error, TARGET_DFU, "Mock DFU failed: OtaWaiter not registered by client DFU thread.");
        return;
    }
    play_script(*waiter);
    logging::log(Level::Info, TARGET_DFU, "Mock DFU thread finished for device: ", device_id);
}

}  // namespace

void start_mock_update(std::string_view device_id) {
    try {
        std::thread([device_id = std::string(device_id)] {
            try {
                run_mock_update(device_id);
            } catch (const std::exception& error) {  // out of memory: the script stops here
                logging::log(Level::Error, TARGET_DFU, "Mock DFU thread failed: ", std::string_view(error.what()));
            }
        }).detach();
    } catch (const std::exception& error) {  // no thread, or no memory for the id
        logging::log(Level::Error, TARGET_DFU, "Failed to start mock DFU thread: ", std::string_view(error.what()));
    }
}

}  // namespace zris
