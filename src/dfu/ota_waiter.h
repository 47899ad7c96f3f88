#pragma once
// The rendezvous between a firmware update's thread and the threads that receive the insole's
// answers: a process-wide map from device id to a one-slot mailbox. Lock order: registry first,
// then the waiter; the update thread never holds both.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace zris {

struct OtaResponse {
    uint32_t state = 0;
    uint32_t offset = 0;
    int32_t result = 0;
    bool operator==(const OtaResponse&) const = default;
};

class OtaWaiter {
public:
    // Overwrites any response not yet taken and wakes every waiting thread.
    void store(const OtaResponse& response);
    // Takes the pending response, waiting up to `limit` for one; nullopt on timeout.
    std::optional<OtaResponse> wait(std::chrono::nanoseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<OtaResponse> slot_;
};

namespace ota_registry {

// Creates a waiter for the id, replacing any existing entry, and returns it.
std::shared_ptr<OtaWaiter> register_waiter(std::string_view device_id);
// Removes the id's entry whichever waiter it holds.
void remove(std::string_view device_id);
// Removes the id's entry only while it still holds `waiter`, so an ending update never
// unregisters a newer update of the same device. Returns whether it removed it.
bool remove_if_holds(std::string_view device_id, const OtaWaiter& waiter);
std::shared_ptr<OtaWaiter> find(std::string_view device_id);
// Stores the response into the id's waiter under the registry lock; dropped without one.
void deliver(std::string_view device_id, const OtaResponse& response);

}  // namespace ota_registry

}  // namespace zris
