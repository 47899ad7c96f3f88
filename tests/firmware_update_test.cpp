/*
 * Runs firmware updates through the exported C calls against a scripted insole. The insole answers
 * each command with the next scripted OTA response and records, per device id, the commands it saw
 * and the progress reports it was given. Every update begins with three startup reports. The tests
 * then check the report sequence, the bytes and packet index of each chunk, message ids, how each
 * kind of answer or silence ends the update, and the order of argument checks. Time is scaled down
 * so the update's own pauses and timeouts stay short.
 */
#include "dfu/firmware_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/callback_update_host.h"
#include "common/timing.h"
#include "log_capture.h"
#include "ro_zirazi_dor.h"
#include "scripted_insole.h"

namespace zris {
namespace {

using testing::LogCapture;
using testing::ota;
using testing::ScriptedInsole;
using testing::SeenCommand;
using testing::SeenReport;

// The insole answers at once, so only the update's own pauses and timeouts take time.
constexpr double TIME_SCALE = 0.02;

// An expected progress report. Only state, percentage and message are compared; speed and ETA are
// checked separately where they matter.
struct Shown {
    int32_t state;
    double percentage;
    std::string message;
};

// A command with nothing but its type, as verify and reboot are sent.
OtaCommand plain(OtaCommandType type) {
    OtaCommand command;
    command.cmd = type;
    return command;
}

// Byte i is (i*7+3) mod 256, for example byte 1 is 10 and byte 40 is 27, so chunk contents and the
// CRC are compared against varied bytes rather than one repeated value.
std::vector<uint8_t> image_of(size_t length) {
    std::vector<uint8_t> image(length);
    for (size_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    return image;
}

class FirmwareUpdate : public ::testing::Test {
protected:
    // Scales all update timing before any test runs, and creates the log capture and the scripted
    // insole before the first update starts.
    static void SetUpTestSuite() {
        timing::set_scale_for_testing(TIME_SCALE);
        LogCapture::instance();
        ScriptedInsole::instance();
    }

    // Its scripts and records are kept per device id, which is why every test and every case below
    // uses its own id.
    ScriptedInsole& insole = ScriptedInsole::instance();

    // Runs one update of `image` against the scripted insole until its final report.
    void run_update(const std::string& device_id, const std::vector<uint8_t>& image,
                    std::vector<ScriptedInsole::Answer> answers) {
        // The script is set before the start call, so answers are ready when the start command
        // arrives.
        insole.script(device_id, std::move(answers));
        ASSERT_EQ(zris_start_dfu(device_id.c_str(), image.data(), image.size()), ZRIS_OK);
        // Blocks until the update's final report; ASSERT stops the test here if the update never
        // ends.
        ASSERT_TRUE(insole.wait_for_end(device_id));
        EXPECT_EQ(insole.problems(device_id), std::vector<std::string>{});
    }

    // The count is asserted first so the loop can index both vectors. SCOPED_TRACE names the
    // failing report, and DOUBLE_EQ tolerates rounding in values such as 51.2.
    static void expect_reports(const std::vector<SeenReport>& seen, const std::vector<Shown>& expected) {
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].state, expected[i].state);
            EXPECT_DOUBLE_EQ(seen[i].percentage, expected[i].percentage);
            EXPECT_EQ(seen[i].message, expected[i].message);
        }
    }

    // Callers must pass a non-empty list, since back() is taken unchecked.
    static const SeenReport& final_report(const std::vector<SeenReport>& seen) { return seen.back(); }
};

// The three reports every update gives before any answer from the insole matters, all at 0
// percent.
const std::vector<Shown> STARTUP = {
    {ZRIS_DFU_LOADING, 0, "Loading firmware..."},
    {ZRIS_DFU_CHECKSUM, 0, "Calculating CRC32 checksum..."},
    {ZRIS_DFU_HANDSHAKE, 0, "Initiating OTA handshake..."},
};

std::vector<Shown> after_startup(std::vector<Shown> rest) {
    std::vector<Shown> all = STARTUP;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// With 512-byte chunks a 1000-byte image takes two: the first ends at byte 512, giving
// 512/1000*100 = 51.2 percent; the second ends at 1000, giving 100. Each upload message names the
// offset that was sent.
TEST_F(FirmwareUpdate, CompleteUpdateOfA1000ByteImage) {
    const std::string id = "complete";
    std::vector<uint8_t> image = image_of(1000);
    run_update(id, image,
               {ota(OtaState::DOWNLOADING, 0), ota(OtaState::DOWNLOADING, 512), ota(OtaState::DOWNLOADING, 1000),
                ota(OtaState::VERIFYING, 1000), ota(OtaState::REBOOTING, 1000)});

    std::vector<SeenReport> reports = insole.reports(id);
    expect_reports(reports, after_startup({
                                {ZRIS_DFU_UPLOADING, 51.2, "Uploading offset: 0"},
                                {ZRIS_DFU_UPLOADING, 100, "Uploading offset: 512"},
                                {ZRIS_DFU_VERIFYING, 100, "Firmware upload complete. Verifying..."},
                                {ZRIS_DFU_VERIFYING, 100, "Verifying image on device..."},
                                {ZRIS_DFU_REBOOTING, 100, "Verification success. Rebooting device..."},
                                {ZRIS_DFU_COMPLETED, 100, "Upgrade completed successfully!"},
                            }));
    for (const SeenReport& report : reports) {
        if (report.state == ZRIS_DFU_UPLOADING) {
            EXPECT_GT(report.speed_kbps, 0);
            // The ETA is the rest of the image at the speed so far.
            double rest_bytes = report.percentage == 100 ? 0 : 488;
            EXPECT_NEAR(report.eta_secs * report.speed_kbps * 1024, rest_bytes, 1e-6);
        } else {
            // Reports outside uploading carry neither speed nor ETA.
            EXPECT_EQ(report.speed_kbps, 0);
            EXPECT_EQ(report.eta_secs, 0);
        }
    }

    std::vector<SeenCommand> commands = insole.commands(id);
    // Start, two chunks, verify and reboot.
    ASSERT_EQ(commands.size(), 5u);
    // Each command's message id is one above the previous one.
    for (size_t i = 1; i < commands.size(); ++i) EXPECT_EQ(commands[i].request.msg_id, commands[0].request.msg_id + i);

    const OtaCommand& start = commands[0].request.ota_command.value();
    EXPECT_EQ(start.cmd, OtaCommandType::OTA_CMD_START);
    EXPECT_EQ(start.fw_size, 1000u);
    // The start command announces the whole image's size and CRC32 before any chunk is sent.
    EXPECT_EQ(start.fw_crc32, crc32(image));

    const OtaData& first = commands[1].request.ota_data.value();
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(first.data, std::vector<uint8_t>(image.begin(), image.begin() + 512));
    EXPECT_FALSE(first.is_last);
    // Packet indices count chunk sends from 1.
    EXPECT_EQ(first.packet_index, 1u);
    const OtaData& second = commands[2].request.ota_data.value();
    EXPECT_EQ(second.offset, 512u);
    EXPECT_EQ(second.data, std::vector<uint8_t>(image.begin() + 512, image.end()));
    EXPECT_TRUE(second.is_last);
    EXPECT_EQ(second.packet_index, 2u);

    EXPECT_EQ(commands[3].request.ota_command, plain(OtaCommandType::OTA_CMD_VERIFY));
    EXPECT_EQ(commands[4].request.ota_command, plain(OtaCommandType::OTA_CMD_REBOOT));

    EXPECT_TRUE(LogCapture::instance().contains("DFU thread started for device: complete, size: 1000"));
    EXPECT_TRUE(LogCapture::instance().wait_for("DFU thread terminated for device: complete", std::chrono::seconds(60)));
}

// A chunk runs from the requested offset to min(offset+512, length) and is last when it reaches
// the end. For 1025 bytes at offset 512 it ends at 1024, one byte short, so it is not last. At
// offset 999 the chunk is a single byte.
TEST_F(FirmwareUpdate, EachRequestedOffsetGetsItsChunk) {
    struct Case {
        size_t image_length;
        uint32_t offset;
        size_t end;
        bool is_last;
    };
    const Case cases[] = {
        {1000, 0, 512, false},   {1000, 512, 1000, true}, {512, 0, 512, true},
        {1000, 488, 1000, true}, {1000, 999, 1000, true}, {1025, 512, 1024, false},
    };
    for (const Case& c : cases) {
        std::string id = "chunk-" + std::to_string(c.image_length) + "-" + std::to_string(c.offset);
        SCOPED_TRACE(id);
        std::vector<uint8_t> image = image_of(c.image_length);
        run_update(id, image, {ota(OtaState::DOWNLOADING, c.offset), ota(OtaState::ABORT)});

        std::vector<SeenCommand> commands = insole.commands(id);
        ASSERT_EQ(commands.size(), 2u);
        const OtaData& chunk = commands[1].request.ota_data.value();
        EXPECT_EQ(chunk.offset, c.offset);
        EXPECT_EQ(chunk.data, std::vector<uint8_t>(image.begin() + c.offset, image.begin() + c.end));
        EXPECT_EQ(chunk.is_last, c.is_last);
        EXPECT_EQ(chunk.packet_index, 1u);

        // The reported percentage is where the chunk ends, for example 1024/1025*100; the abort
        // that follows keeps it.
        double percentage = static_cast<double>(c.end) / static_cast<double>(c.image_length) * 100.0;
        expect_reports(insole.reports(id),
                       after_startup({{ZRIS_DFU_UPLOADING, percentage, "Uploading offset: " + std::to_string(c.offset)},
                                      {ZRIS_DFU_ABORTED, percentage, "OTA Aborted by device"}}));
    }
}

// The insole asks for offset 512 twice. The same bytes go out again, but the index moves on from 1
// to 2, so it counts sends, not offsets.
TEST_F(FirmwareUpdate, ARepeatedOffsetIsSentAgainWithTheNextPacketIndex) {
    const std::string id = "repeat";
    std::vector<uint8_t> image = image_of(1000);
    run_update(id, image,
               {ota(OtaState::DOWNLOADING, 512), ota(OtaState::DOWNLOADING, 512), ota(OtaState::ABORT)});

    std::vector<SeenCommand> commands = insole.commands(id);
    ASSERT_EQ(commands.size(), 3u);
    const OtaData& first = commands[1].request.ota_data.value();
    const OtaData& again = commands[2].request.ota_data.value();
    EXPECT_EQ(again.offset, first.offset);
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(first.packet_index, 1u);
    EXPECT_EQ(again.packet_index, 2u);
}

// Verification can begin in two ways: a DOWNLOAD_FINISHED answer, or a DOWNLOADING answer at or
// past the image's end. Each of the latter brings its own report and verify command.
TEST_F(FirmwareUpdate, TheInsoleLeadsToVerificationEitherWay) {
    struct Case {
        const char* id;
        std::vector<ScriptedInsole::Answer> answers;
        std::vector<Shown> reports;
    };
    const Case cases[] = {
        {"finished",
         {ota(OtaState::DOWNLOAD_FINISHED), ota(OtaState::REBOOTING)},
         {{ZRIS_DFU_VERIFYING, 100, "Verifying firmware image..."}}},
        {"past-end",
         {ota(OtaState::DOWNLOADING, 1000), ota(OtaState::DOWNLOADING, 4096), ota(OtaState::REBOOTING)},
         {{ZRIS_DFU_VERIFYING, 100, "Firmware upload complete. Verifying..."},
          {ZRIS_DFU_VERIFYING, 100, "Firmware upload complete. Verifying..."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        run_update(c.id, image_of(1000), c.answers);
        std::vector<Shown> reports = after_startup(c.reports);
        reports.push_back({ZRIS_DFU_REBOOTING, 100, "Verification success. Rebooting device..."});
        reports.push_back({ZRIS_DFU_COMPLETED, 100, "Upgrade completed successfully!"});
        expect_reports(insole.reports(c.id), reports);

        std::vector<SeenCommand> commands = insole.commands(c.id);
        // One command more than answers, since the start command comes before the first answer.
        // For "past-end" that is start, verify, verify, reboot.
        ASSERT_EQ(commands.size(), c.answers.size() + 1);
        for (size_t i = 1; i + 1 < commands.size(); ++i) {
            EXPECT_EQ(commands[i].request.ota_command, plain(OtaCommandType::OTA_CMD_VERIFY));
        }
        EXPECT_EQ(commands.back().request.ota_command, plain(OtaCommandType::OTA_CMD_REBOOT));
    }
}

// Each case answers the start command with one response that ends the update, so no further
// command is sent and the percentage is still 0.
TEST_F(FirmwareUpdate, AnAnswerThatEndsTheUpdate) {
    struct Case {
        const char* id;
        OtaResponse answer;
        Shown report;
    };
    const Case cases[] = {
        // The result is looked at before the state: an error that comes with ABORT is a failure.
        {"err-abort", ota(OtaState::ABORT, 0, 4), {ZRIS_DFU_FAILED, 0, "OTA failed with error code: 4"}},
        {"err-negative", ota(OtaState::DOWNLOADING, 0, -3), {ZRIS_DFU_FAILED, 0, "OTA failed with error code: -3"}},
        {"idle", ota(OtaState::IDLE), {ZRIS_DFU_FAILED, 0, "Invalid OTA state received"}},
        {"state-6", {6, 0, 0}, {ZRIS_DFU_FAILED, 0, "Invalid OTA state received"}},
        {"state-max", {0xFFFFFFFF, 0, 0}, {ZRIS_DFU_FAILED, 0, "Invalid OTA state received"}},
        {"abort", ota(OtaState::ABORT), {ZRIS_DFU_ABORTED, 0, "OTA Aborted by device"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        run_update(c.id, image_of(1000), {c.answer});
        expect_reports(insole.reports(c.id), after_startup({c.report}));
        EXPECT_EQ(insole.commands(c.id).size(), 1u);
    }
}

// Both an abort from the insole and a missing answer after the first chunk end at that chunk's
// 51.2 percent.
TEST_F(FirmwareUpdate, FailuresAndAbortsKeepTheLastUploadPercentage) {
    const std::string device_abort = "device-abort";
    run_update(device_abort, image_of(1000), {ota(OtaState::DOWNLOADING, 0), ota(OtaState::ABORT)});
    EXPECT_EQ(final_report(insole.reports(device_abort)).state, ZRIS_DFU_ABORTED);
    EXPECT_DOUBLE_EQ(final_report(insole.reports(device_abort)).percentage, 51.2);

    const std::string silent = "silent";
    // Nothing answers the chunk, so the update's own response timeout ends it as a failure.
    run_update(silent, image_of(1000), {ota(OtaState::DOWNLOADING, 0)});
    expect_reports(insole.reports(silent), after_startup({{ZRIS_DFU_UPLOADING, 51.2, "Uploading offset: 0"},
                                                          {ZRIS_DFU_FAILED, 51.2, "Timeout waiting for OTA response"}}));
}

TEST_F(FirmwareUpdate, TheHostAbortsWhileAChunkIsOnItsWay) {
    const std::string id = "host-abort";
    // The hook runs before the insole answers command 2 and aborts from the host. The update then
    // ends as aborted with the same message as a device abort, and no command follows the chunk.
    insole.before_answering(id, [&](size_t command) {
        if (command == 2) {
            EXPECT_EQ(zris_abort_dfu(id.c_str()), ZRIS_OK);
        }
    });
    run_update(id, image_of(1000), {ota(OtaState::DOWNLOADING, 0)});
    expect_reports(insole.reports(id), after_startup({{ZRIS_DFU_UPLOADING, 51.2, "Uploading offset: 0"},
                                                      {ZRIS_DFU_ABORTED, 51.2, "OTA Aborted by device"}}));
    EXPECT_EQ(insole.commands(id).size(), 2u);
}

// zris_start_dfu rejects a zero length, so the core's start_firmware_update is called directly
// with the callback host.
TEST_F(FirmwareUpdate, AnEmptyImageCountsAsUploadedAtOnce) {
    // Only the Python face can start one; the core accepts it.
    const std::string id = "empty";
    insole.script(id, {ota(OtaState::DOWNLOADING, 0), ota(OtaState::ABORT)});
    start_firmware_update(id, {}, host::callback_update_host());
    ASSERT_TRUE(insole.wait_for_end(id));

    std::vector<SeenCommand> commands = insole.commands(id);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].request.ota_command->fw_size, 0u);
    // The CRC32 of no bytes is 0.
    EXPECT_EQ(commands[0].request.ota_command->fw_crc32, 0u);
    EXPECT_EQ(commands[1].request.ota_command, plain(OtaCommandType::OTA_CMD_VERIFY));
    // Offset 0 is already the end, so the first answer goes straight to verifying at 100 percent.
    // The abort then reports 0, as no chunk was uploaded.
    expect_reports(insole.reports(id), after_startup({{ZRIS_DFU_VERIFYING, 100, "Firmware upload complete. Verifying..."},
                                                      {ZRIS_DFU_ABORTED, 0, "OTA Aborted by device"}}));
}

TEST_F(FirmwareUpdate, WithoutABleWriteCallbackTheHandshakeFails) {
    const std::string id = "no-ble";
    // With no write callback the start command cannot be sent, so the update fails in the
    // handshake.
    zris_set_ble_write_callback(nullptr);
    std::vector<uint8_t> image = image_of(1000);
    ASSERT_EQ(zris_start_dfu(id.c_str(), image.data(), image.size()), ZRIS_OK);
    bool ended = insole.wait_for_end(id);
    // The callback is restored before the ASSERT, so a failure here does not leave later tests
    // without it.
    ScriptedInsole::install_ble_write_callback();
    ASSERT_TRUE(ended);

    expect_reports(insole.reports(id), after_startup({{ZRIS_DFU_FAILED, 0, "No BLE write callback registered"}}));
    EXPECT_TRUE(LogCapture::instance().contains("DFU thread started for device: no-ble, size: 1000"));
    // This failure path logs its start but no termination line.
    EXPECT_FALSE(LogCapture::instance().contains("DFU thread terminated for device: no-ble"));
}

TEST_F(FirmwareUpdate, WithoutAProgressCallbackTheUpdateRunsTheSame) {
    const std::string id = "no-progress";
    zris_set_dfu_progress_callback(nullptr);
    insole.script(id, {ota(OtaState::DOWNLOADING, 0), ota(OtaState::DOWNLOADING, 1000), ota(OtaState::REBOOTING)});
    std::vector<uint8_t> image = image_of(1000);
    ASSERT_EQ(zris_start_dfu(id.c_str(), image.data(), image.size()), ZRIS_OK);
    // Without a progress callback no final report exists to wait for, so the test waits for the
    // termination log line instead.
    bool ended = LogCapture::instance().wait_for("DFU thread terminated for device: no-progress", std::chrono::seconds(60));
    ScriptedInsole::install_progress_callback();
    ASSERT_TRUE(ended);

    EXPECT_EQ(insole.reports(id).size(), 0u);
    // Start, one chunk, verify, reboot.
    EXPECT_EQ(insole.commands(id).size(), 4u);  // start, one chunk, verify, reboot
}

// An older update of a device that times out must not unregister a newer update of the same
// device: the newer one goes on receiving its answers and completes.
TEST_F(FirmwareUpdate, AnOlderUpdateEndingLeavesTheNewerOneRegistered) {
    const std::string id = "twin";
    insole.before_answering(id, [](size_t command) {
        // The newer update's start command is answered only once the older update has ended.
        if (command == 2) {
            EXPECT_TRUE(LogCapture::instance().wait_for("DFU thread terminated for device: twin",
                                                        std::chrono::seconds(60)));
        }
    });
    // The first answer is absent, so the older update's start command goes unanswered and that
    // update times out. The rest of the script serves the newer update.
    insole.script(id, {std::nullopt, ota(OtaState::DOWNLOADING, 0), ota(OtaState::DOWNLOADING, 512),
                       ota(OtaState::DOWNLOADING, 1000), ota(OtaState::VERIFYING, 1000),
                       ota(OtaState::REBOOTING, 1000)});
    std::vector<uint8_t> image = image_of(1000);
    ASSERT_EQ(zris_start_dfu(id.c_str(), image.data(), image.size()), ZRIS_OK);
    // The second update starts only after the first one's start command has been seen.
    ASSERT_TRUE(insole.wait_for_commands(id, 1));
    ASSERT_EQ(zris_start_dfu(id.c_str(), image.data(), image.size()), ZRIS_OK);
    // Waits for two final reports, one from each update.
    ASSERT_TRUE(insole.wait_for_end(id, 2));

    std::vector<std::string> endings;
    for (const SeenReport& report : insole.reports(id)) {
        if (testing::is_final(report.state)) endings.push_back(report.message);
    }
    // The older update's timeout comes first, and the newer one still completes afterwards.
    EXPECT_EQ(endings, (std::vector<std::string>{"Timeout waiting for OTA response", "Upgrade completed successfully!"}));
    // One start for the older update, then start, two chunks, verify and reboot for the newer one.
    EXPECT_EQ(insole.commands(id).size(), 6u);
    EXPECT_EQ(insole.problems(id), std::vector<std::string>{});
}

TEST(FirmwareUpdateExports, ArgumentsAreCheckedInOrder) {
    const uint8_t image[4] = {1, 2, 3, 4};
    const char* invalid = "\xC0\x80";
    struct Case {
        const char* device_id;
        const uint8_t* firmware;
        size_t len;
        int32_t status;
    };
    // The invalid id with null firmware gives ZRIS_ERR_NULL, not ZRIS_ERR_INVALID, so every null
    // and zero-length check comes before the id is examined. A zero length counts as null.
    const Case cases[] = {
        {nullptr, image, 4, ZRIS_ERR_NULL}, {"args", nullptr, 4, ZRIS_ERR_NULL}, {"args", image, 0, ZRIS_ERR_NULL},
        {invalid, nullptr, 4, ZRIS_ERR_NULL}, {invalid, image, 4, ZRIS_ERR_INVALID},
    };
    for (const Case& c : cases) EXPECT_EQ(zris_start_dfu(c.device_id, c.firmware, c.len), c.status);

    EXPECT_EQ(zris_abort_dfu(nullptr), ZRIS_ERR_NULL);
    EXPECT_EQ(zris_abort_dfu(invalid), ZRIS_ERR_INVALID);
    // Aborting an id with no update succeeds, and the registry still holds nothing for that id.
    EXPECT_EQ(zris_abort_dfu("no-update-here"), ZRIS_OK);
    EXPECT_EQ(ota_registry::find("no-update-here"), nullptr);
}

}  // namespace
}  // namespace zris
