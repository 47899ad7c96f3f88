#pragma once
// The insole's side of firmware updates, played through the kit's C face: it reads every frame an
// update writes through the BLE write callback and answers with framed OtaResp notifications
// through zris_did_receive_data. It also records the progress reports the host receives.
// C callbacks carry no user data, so there is one insole per process, keyed by device id.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dfu/ota_waiter.h"
#include "protocol/crc.h"
#include "protocol/frame.h"
#include "protocol/insole_req.h"
#include "ro_zirazi_dor.h"
#include "test_frames.h"

namespace zris::testing {

struct SeenReport {
    int32_t state;
    double percentage;
    double speed_kbps;
    double eta_secs;
    std::string message;
};

struct SeenCommand {
    InsoleReq request;
    std::vector<uint8_t> payload;  // the encoded envelope, before framing
};

inline OtaResponse ota(OtaState state, uint32_t offset = 0, int32_t result = 0) {
    return {static_cast<uint32_t>(state), offset, result};
}

inline bool is_final(int32_t state) {
    return state == ZRIS_DFU_COMPLETED || state == ZRIS_DFU_FAILED || state == ZRIS_DFU_ABORTED;
}

class ScriptedInsole {
public:
    using Answer = std::optional<OtaResponse>;  // nullopt leaves a command unanswered

    // The one insole of this process; installs the BLE write and DFU progress callbacks.
    static ScriptedInsole& instance() {
        static ScriptedInsole* insole = [] {
            auto* created = new ScriptedInsole;
            install_ble_write_callback();
            install_progress_callback();
            return created;
        }();
        return *insole;
    }

    // For tests that cleared a slot to see an update without it.
    static void install_ble_write_callback() { zris_set_ble_write_callback(&on_write); }
    static void install_progress_callback() { zris_set_dfu_progress_callback(&on_progress); }

    // The answers to the device's next commands, in order. A real insole announces its reboot when
    // its own verification ends; this one sends the answer after a VERIFYING answer as soon as the
    // host reports "Verifying image on device...", so it never overwrites an answer not yet taken.
    void script(const std::string& device_id, std::vector<Answer> answers) {
        std::lock_guard lock(mutex_);
        devices_[device_id].answers.assign(answers.begin(), answers.end());
    }

    // Runs on the update thread before the device's command number `n` (from 1) is answered.
    void before_answering(const std::string& device_id, std::function<void(size_t n)> hook) {
        std::lock_guard lock(mutex_);
        devices_[device_id].before_answer = std::move(hook);
    }

    // Sends one answer now, from the calling thread, split over two notifications like a small MTU would.
    static void answer(const std::string& device_id, const OtaResponse& response) {
        InsoleResp message;
        message.ota_resp = OtaResp{static_cast<OtaState>(response.state), response.offset,
                                   static_cast<OtaResult>(response.result)};
        std::vector<uint8_t> frame = frame_of(message);
        size_t half = frame.size() / 2;
        zris_did_receive_data(device_id.c_str(), frame.data(), half);
        zris_did_receive_data(device_id.c_str(), frame.data() + half, frame.size() - half);
    }

    std::vector<SeenCommand> commands(const std::string& device_id) { return copy(device_id).commands; }
    std::vector<SeenReport> reports(const std::string& device_id) { return copy(device_id).reports; }
    // What the insole found wrong with the frames it was sent.
    std::vector<std::string> problems(const std::string& device_id) { return copy(device_id).problems; }

    // Waits until `count` updates of the device have sent their final report.
    bool wait_for_end(const std::string& device_id, size_t count = 1) {
        return wait_until(device_id, [count](const Device& device) { return device.final_reports >= count; });
    }
    bool wait_for_reports(const std::string& device_id, size_t count) {
        return wait_until(device_id, [count](const Device& device) { return device.reports.size() >= count; });
    }
    bool wait_for_commands(const std::string& device_id, size_t count) {
        return wait_until(device_id, [count](const Device& device) { return device.commands.size() >= count; });
    }

private:
    struct Device {
        std::deque<Answer> answers;
        std::function<void(size_t)> before_answer;
        std::vector<SeenCommand> commands;
        std::vector<SeenReport> reports;
        std::vector<std::string> problems;
        size_t final_reports = 0;
    };

    Device copy(const std::string& device_id) {
        std::lock_guard lock(mutex_);
        auto found = devices_.find(device_id);
        return found == devices_.end() ? Device{} : found->second;
    }

    bool wait_until(const std::string& device_id, const std::function<bool(const Device&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done(devices_[device_id]); });
    }

    static void on_write(const char* device_id, const uint8_t* data, size_t len) {
        ScriptedInsole& insole = instance();
        std::string id(device_id);
        std::vector<std::string> problems;
        std::optional<SeenCommand> command = read_command({data, len}, problems);

        std::function<void(size_t)> hook;
        size_t number = 0;
        {
            std::lock_guard lock(insole.mutex_);
            Device& device = insole.devices_[id];
            device.problems.insert(device.problems.end(), problems.begin(), problems.end());
            if (command) device.commands.push_back(*command);
            number = device.commands.size();
            hook = device.before_answer;
        }
        insole.changed_.notify_all();
        if (hook) hook(number);
        insole.answer_next(id);
    }

    static void on_progress(const char* device_id, const DfuProgress* progress) {
        ScriptedInsole& insole = instance();
        std::string id(device_id);
        SeenReport report{progress->state, progress->percentage, progress->speed_kbps, progress->eta_secs,
                          progress->message};
        {
            std::lock_guard lock(insole.mutex_);
            Device& device = insole.devices_[id];
            device.reports.push_back(report);
            if (is_final(report.state)) ++device.final_reports;
        }
        insole.changed_.notify_all();
        if (report.message == "Verifying image on device...") insole.answer_next(id);
    }

    void answer_next(const std::string& device_id) {
        Answer next;
        {
            std::lock_guard lock(mutex_);
            auto& answers = devices_[device_id].answers;
            if (answers.empty()) return;
            next = answers.front();
            answers.pop_front();
        }
        if (next) answer(device_id, *next);
    }

    // Decodes one frame as the insole would and notes whatever an update should never send.
    static std::optional<SeenCommand> read_command(std::span<const uint8_t> bytes, std::vector<std::string>& problems) {
        auto frame = decode_frame(bytes);
        if (!frame) {
            problems.push_back("undecodable frame: " + frame.error().message());
            return std::nullopt;
        }
        if (!(frame->header == sender_header(DEVICE_LEFT))) problems.push_back("unexpected frame header");
        auto request = decode_insole_req(frame->payload);
        if (!request) {
            problems.push_back("undecodable request: " + request.error().message());
            return std::nullopt;
        }
        InsoleReq only_ota;
        only_ota.msg_id = request->msg_id;
        only_ota.ota_command = request->ota_command;
        only_ota.ota_data = request->ota_data;
        if (!(*request == only_ota)) problems.push_back("fields besides msg_id and one OTA member");
        if (request->ota_command.has_value() == request->ota_data.has_value()) problems.push_back("not one OTA member");
        if (request->ota_data && request->ota_data->crc32 != crc32(request->ota_data->data)) {
            problems.push_back("chunk CRC-32 mismatch");
        }
        return SeenCommand{*request, frame->payload};
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Device> devices_;
};

}  // namespace zris::testing
