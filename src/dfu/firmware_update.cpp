#include "dfu/firmware_update.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "common/expected.h"
#include "common/forced_unwind.h"
#include "common/logging.h"
#include "common/text.h"
#include "common/timing.h"
#include "dfu/log_target.h"
#include "dfu/ota_waiter.h"
#include "protocol/crc.h"
#include "protocol/insole_req.h"
#include "protocol/request_builders.h"

namespace zris {

namespace {

using namespace std::chrono_literals;
using logging::Level;

constexpr size_t CHUNK_SIZE = 512;
constexpr uint32_t FIRST_MSG_ID = 100;
// Updates address the insole as 2 whichever foot it is.
constexpr uint8_t INSOLE_ADDRESS = DEVICE_LEFT;

// Room for the texts of failures that are reported without allocating.
constexpr size_t MESSAGE_CAPACITY = 96;

constexpr std::string_view FRAME_TOO_LARGE = "Frame too large";
constexpr std::string_view NO_BLE_WRITE_CALLBACK = "No BLE write callback registered";

// Shared by every update of the process, so the insole never sees one id twice.
uint32_t next_msg_id() {
    static std::atomic<uint32_t> counter{FIRST_MSG_ID};  // trivially destructible: outlives detached threads
    return counter.fetch_add(1);
}

InsoleReq command_request(OtaCommandType type) {
    InsoleReq request;
    request.ota_command.emplace().cmd = type;
    return request;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(nanos / 1'000'000'000) + static_cast<double>(nanos % 1'000'000'000) / 1e9;
}

class FirmwareUpdate {
public:
    FirmwareUpdate(std::string device_id, std::vector<uint8_t> image, UpdateHost& host)
        : device_id_(std::move(device_id)), image_(std::move(image)), host_(host) {}
    // The device is released however the update ends, its thread unwinding included. A newer
    // update of the same device may have taken the entry over; it keeps it.
    ~FirmwareUpdate() {
        if (waiter_) ota_registry::remove_if_holds(device_id_, *waiter_);
    }
    FirmwareUpdate(const FirmwareUpdate&) = delete;
    FirmwareUpdate& operator=(const FirmwareUpdate&) = delete;

    void run();
    // Out of memory mid-update (or a throwing host): the host still gets a final report if that
    // report can be delivered at all.
    void end_after_exception(std::string_view what);

private:
    enum class Next { Wait, End };
    using Sent = Expected<std::monostate, std::string_view>;

    Next handle(const OtaResponse& response);
    Next send_chunk(uint32_t offset);
    Sent send(InsoleReq request);
    void report(DfuState state, double percentage, std::string_view message);
    // Failures and aborts keep the percentage the host last saw uploading.
    void report_end(DfuState state, std::string_view message) { report(state, last_upload_percentage_, message); }

    std::string device_id_;
    std::vector<uint8_t> image_;
    UpdateHost& host_;
    std::shared_ptr<OtaWaiter> waiter_;
    std::chrono::steady_clock::time_point upload_start_;
    uint32_t packet_index_ = 1;
    double last_upload_percentage_ = 0;
};

void FirmwareUpdate::run() {
    logging::log(Level::Info, TARGET_DFU, "DFU thread started for device: ", device_id_, ", size: ", image_.size());
    report(DfuState::LOADING, 0, "Loading firmware...");
    timing::sleep_for(500ms);
    report(DfuState::CHECKSUM, 0, "Calculating CRC32 checksum...");
    uint32_t image_crc = crc32(image_);
    waiter_ = ota_registry::register_waiter(device_id_);
    timing::sleep_for(200ms);
    report(DfuState::HANDSHAKE, 0, "Initiating OTA handshake...");

    InsoleReq start = command_request(OtaCommandType::OTA_CMD_START);
    start.ota_command->fw_size = static_cast<uint32_t>(image_.size());
    start.ota_command->fw_crc32 = image_crc;
    if (Sent sent = send(std::move(start)); !sent) {
        report(DfuState::FAILED, 0, sent.error());
        return;
    }

    upload_start_ = std::chrono::steady_clock::now();
    for (;;) {
        std::optional<OtaResponse> response = waiter_->wait(timing::scaled(5000ms));
        if (!response) {
            report_end(DfuState::FAILED, "Timeout waiting for OTA response");
            break;
        }
        if (handle(*response) == Next::End) break;
    }
    logging::log(Level::Info, TARGET_DFU, "DFU thread terminated for device: ", device_id_);
}

void FirmwareUpdate::end_after_exception(std::string_view what) {
    FixedText<MESSAGE_CAPACITY> message{"DFU thread failed: ", what};
    logging::log(Level::Error, TARGET_DFU, message.view());
    try {
        report_end(DfuState::FAILED, message.view());
    } catch (...) {
        rethrow_if_forced_unwind();
        // Not even the final report could be made; the thread still ends quietly.
    }
}

FirmwareUpdate::Next FirmwareUpdate::handle(const OtaResponse& response) {
    // The result outranks the state: an error that comes with ABORT is still an error.
    if (response.result != static_cast<int32_t>(OtaResult::OTA_RESULT_OK)) {
        report_end(DfuState::FAILED, concat("OTA failed with error code: ", response.result));
        return Next::End;
    }
    switch (static_cast<OtaState>(response.state)) {
        case OtaState::DOWNLOADING:
            if (response.offset < image_.size()) return send_chunk(response.offset);
            report(DfuState::VERIFYING, 100, "Firmware upload complete. Verifying...");
            (void)send(command_request(OtaCommandType::OTA_CMD_VERIFY));
            return Next::Wait;
        case OtaState::DOWNLOAD_FINISHED:
            report(DfuState::VERIFYING, 100, "Verifying firmware image...");
            (void)send(command_request(OtaCommandType::OTA_CMD_VERIFY));
            return Next::Wait;
        case OtaState::VERIFYING:
            report(DfuState::VERIFYING, 100, "Verifying image on device...");
            return Next::Wait;
        case OtaState::REBOOTING:
            report(DfuState::REBOOTING, 100, "Verification success. Rebooting device...");
            // The insole is restarting and will not answer; a lost reboot command changes nothing here.
            (void)send(command_request(OtaCommandType::OTA_CMD_REBOOT));
            timing::sleep_for(1000ms);
            report(DfuState::COMPLETED, 100, "Upgrade completed successfully!");
            return Next::End;
        case OtaState::ABORT:
            report_end(DfuState::ABORTED, "OTA Aborted by device");
            return Next::End;
        default:
            report_end(DfuState::FAILED, "Invalid OTA state received");
            return Next::End;
    }
}

// The insole may ask for any offset, in any order and repeatedly; each request gets its chunk, and
// speed and ETA are computed as if the image had been sent in order up to this chunk's end.
FirmwareUpdate::Next FirmwareUpdate::send_chunk(uint32_t offset) {
    size_t length = image_.size();
    size_t remaining = length - offset;
    size_t end = offset + std::min(remaining, CHUNK_SIZE);
    std::span<const uint8_t> chunk = std::span(image_).subspan(offset, end - offset);

    InsoleReq request;
    request.ota_data = OtaData{
        .offset = offset,
        .data = {chunk.begin(), chunk.end()},
        .is_last = remaining <= CHUNK_SIZE,
        .packet_index = packet_index_,
        .crc32 = crc32(chunk),
    };
    if (Sent sent = send(std::move(request)); !sent) {
        report_end(DfuState::FAILED, sent.error());
        return Next::End;
    }

    double percentage = (static_cast<double>(end) / static_cast<double>(length)) * 100.0;
    double elapsed = seconds_since(upload_start_);
    double speed_kbps = elapsed > 0 ? (static_cast<double>(end) / elapsed) * (1.0 / 1024) : 0;
    double eta_secs = speed_kbps > 0 ? (static_cast<double>(length - end) * (1.0 / 1024)) / speed_kbps : 0;
    std::string message = concat("Uploading offset: ", offset);
    host_.report(device_id_, {DfuState::UPLOADING, percentage, speed_kbps, eta_secs, message});

    ++packet_index_;
    last_upload_percentage_ = percentage;
    return Next::Wait;
}

FirmwareUpdate::Sent FirmwareUpdate::send(InsoleReq request) {
    request.msg_id = next_msg_id();
    auto frame = encode_request_frame(request, INSOLE_ADDRESS);
    if (!frame) return unexpected(FRAME_TOO_LARGE);
    if (!host_.write(device_id_, *frame)) return unexpected(NO_BLE_WRITE_CALLBACK);
    return std::monostate{};
}

void FirmwareUpdate::report(DfuState state, double percentage, std::string_view message) {
    host_.report(device_id_, {state, percentage, 0, 0, message});
}

}  // namespace

void start_firmware_update(std::string_view device_id, std::span<const uint8_t> image, UpdateHost& host) {
    try {
        auto update = std::make_unique<FirmwareUpdate>(std::string(device_id),
                                                       std::vector<uint8_t>(image.begin(), image.end()), host);
        std::thread([update = std::move(update)] {
            try {
                update->run();
            } catch (const std::exception& error) {
                update->end_after_exception(error.what());
            } catch (...) {
                rethrow_if_forced_unwind();  // the thread was cancelled, or a callback ended it
                update->end_after_exception("unknown exception");
            }
        }).detach();
    } catch (const std::exception& error) {
        // No thread or no memory: the host learns it the way it learns of any failed update.
        FixedText<MESSAGE_CAPACITY> message{"Failed to start DFU thread: ", error.what()};
        logging::log(Level::Error, TARGET_DFU, message.view());
        try {
            host.report(device_id, {DfuState::FAILED, 0, 0, 0, message.view()});
        } catch (...) {
            rethrow_if_forced_unwind();
            // The host cannot be told; at least it is not brought down.
        }
    }
}

}  // namespace zris
