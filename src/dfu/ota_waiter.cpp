/*
 * Implements the one-slot mailbox and the process-wide registry that hands each device's update
 * answers to its waiter. Receive threads call deliver, which stores under the registry lock and
 * then the waiter's lock. The update thread registers, waits on the waiter alone, and unregisters
 * with remove_if_holds. Waiters are shared pointers, so one taken out of the map stays alive while
 * a thread still holds it.
 */
#include "dfu/ota_waiter.h"

#include <string>
#include <utility>

#include "common/immortal.h"
#include "common/string_map.h"

namespace zris {

void OtaWaiter::store(const OtaResponse& response) {
    {
        std::lock_guard lock(mutex_);
        slot_ = response;
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    arrived_.notify_all();
}

std::optional<OtaResponse> OtaWaiter::wait(std::chrono::nanoseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate form keeps waiting through spurious wake-ups until the deadline.
    if (!arrived_.wait_for(lock, limit, [this] { return slot_.has_value(); })) return std::nullopt;
    // Empties the slot, so each response is taken once; a later wait needs a fresh store.
    return std::exchange(slot_, std::nullopt);
}

namespace ota_registry {

namespace {

struct Registry {
    std::mutex mutex;
    StringMap<std::shared_ptr<OtaWaiter>> waiters;
};

Registry& registry() { return immortal<Registry>(); }

}  // namespace

std::shared_ptr<OtaWaiter> register_waiter(std::string_view device_id) {
    // Built before the lock is taken, so the allocation happens outside the critical section.
    auto waiter = std::make_shared<OtaWaiter>();
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.waiters.find(device_id);
    if (found != reg.waiters.end()) {
        // A replaced waiter lives on in its update's shared_ptr but receives no more answers from
        // deliver.
        found->second = waiter;
    } else {
        reg.waiters.emplace(std::string(device_id), waiter);
    }
    return waiter;
}

void remove(std::string_view device_id) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.waiters.find(device_id);
    if (found != reg.waiters.end()) reg.waiters.erase(found);
}

bool remove_if_holds(std::string_view device_id, const OtaWaiter& waiter) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.waiters.find(device_id);
    if (found == reg.waiters.end() || found->second.get() != &waiter) return false;
    reg.waiters.erase(found);
    return true;
}

std::shared_ptr<OtaWaiter> find(std::string_view device_id) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.waiters.find(device_id);
    if (found == reg.waiters.end()) return nullptr;
    return found->second;
}

void deliver(std::string_view device_id, const OtaResponse& response) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.waiters.find(device_id);
    if (found != reg.waiters.end()) found->second->store(response);
}

}  // namespace ota_registry

}  // namespace zris
