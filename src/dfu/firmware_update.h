#pragma once
// An over-the-air firmware update of one insole, on a detached thread of its own. The insole drives
// the transfer: after the handshake it asks for data by offset, reports its own verification and
// announces its reboot. The update answers each request and ends on completion, on an error, on an
// abort, or after 5 seconds without an answer. Answers arrive through the OTA waiter registry.

#include <cstdint>
#include <span>
#include <string_view>

namespace zris {

// The progress states a host sees, in the order an update passes through them; every update ends
// in exactly one of COMPLETED, FAILED or ABORTED.
enum class DfuState : int32_t {
    LOADING = 0,
    CHECKSUM = 1,
    HANDSHAKE = 2,
    UPLOADING = 3,
    VERIFYING = 4,
    REBOOTING = 5,
    COMPLETED = 6,
    FAILED = 7,
    ABORTED = 8,
};

struct DfuReport {
    DfuState state{};
    double percentage = 0;
    double speed_kbps = 0;  // KiB per second, while uploading only
    double eta_secs = 0;    // while uploading only
    std::string_view message;
};

// How an update reaches its host. Both calls run on the update thread with no kit lock held, and
// may run concurrently for several updates.
class UpdateHost {
public:
    // Hands one complete frame to the host's BLE link; false when there is no link to hand it to.
    virtual bool write(std::string_view device_id, std::span<const uint8_t> frame) = 0;
    // The report and its message live only for the duration of the call.
    virtual void report(std::string_view device_id, const DfuReport& report) = 0;

protected:
    ~UpdateHost() = default;
};

// Copies the id and the image, starts updating on a detached thread and returns at once. An update
// that cannot start (no memory, no thread) is reported as FAILED, on the caller's thread; nothing
// else is thrown. `host` must outlive every update started with it.
void start_firmware_update(std::string_view device_id, std::span<const uint8_t> image, UpdateHost& host);

}  // namespace zris
