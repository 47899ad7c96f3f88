/*
 * Adapts UpdateHost to the C callback slots: each call reads its slot once, copies the device id
 * into a NUL-terminated buffer and invokes the callback.
 */
#include "host/callback_update_host.h"

#include "common/immortal.h"
#include "host/callback_slots.h"
#include "host/device_id_copy.h"

namespace zris::host {

namespace {

class CallbackUpdateHost final : public UpdateHost {
public:
    bool write(std::string_view device_id, std::span<const uint8_t> frame) override {
        ZrisBleWriteCallback callback = callback_slots().ble_write.load();
        // With no BLE write callback installed, false tells the update the frame was not sent.
        if (callback == nullptr) return false;
        DeviceIdCopy id(device_id);
        callback(id.c_str(), frame.data(), frame.size());
        return true;
    }

    void report(std::string_view device_id, const DfuReport& report) override {
        ZrisDfuProgressCallback callback = callback_slots().dfu_progress.load();
        if (callback == nullptr) return;
        DeviceIdCopy id(device_id);
        MessageCopy message(report.message);
        // The DfuProgress points into `message`, which lives only until this call returns,
        // matching the report's own lifetime.
        DfuProgress progress{static_cast<int32_t>(report.state), report.percentage, report.speed_kbps,
                             report.eta_secs, message.c_str()};
        callback(id.c_str(), &progress);
    }
};

}  // namespace

UpdateHost& callback_update_host() { return immortal<CallbackUpdateHost>(); }

}  // namespace zris::host
