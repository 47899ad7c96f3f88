/*
 * Runs the mock firmware-update simulator against the update thread started by zris_start_dfu.
 * ScriptedInsole records each device's written commands and progress reports, and LogCapture keeps
 * the log lines. Each test checks the report texts, chunk offsets or log lines of one scenario:
 * the update started a second after the simulator, the update started before it, or the simulator
 * left alone.
 */
#include "dfu/mock_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/timing.h"
#include "log_capture.h"
#include "ro_zirazi_dor.h"
#include "scripted_insole.h"

namespace zris {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::ScriptedInsole;
using testing::SeenCommand;
using testing::SeenReport;

// The simulator does not wait for the update: each answer must be taken before the next one,
// 150 ms later in its script. At this scale that is 112 ms. A sanitized update thread has been
// seen taking 12 ms to react on a busy two-core machine, and close to 60 ms on an overloaded one.
constexpr double TIME_SCALE = 0.75;

// The suite set-up runs once and every test shares the process-wide capture and insole, so each
// test uses its own device id.
class MockUpdate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before anything starts, so every scripted interval is scaled.
        timing::set_scale_for_testing(TIME_SCALE);
        LogCapture::instance();
        ScriptedInsole::instance();  // records the commands; the simulator does the answering
    }

    ScriptedInsole& insole = ScriptedInsole::instance();

    // ASSERT_EQ in a void helper ends only the helper, so the calling test goes on to checks that
    // then fail by themselves.
    void start_update(const std::string& device_id, size_t image_length) {
        // The image content is a constant fill; only its length decides the chunks.
        std::vector<uint8_t> image(image_length, 0xA5);
        ASSERT_EQ(zris_start_dfu(device_id.c_str(), image.data(), image.size()), ZRIS_OK);
    }

    // The reports after the three start-up ones, as "state percentage message".
    std::vector<std::string> reports_after_startup(const std::string& device_id) {
        std::vector<std::string> shown;
        std::vector<SeenReport> reports = insole.reports(device_id);
        for (size_t i = 3; i < reports.size(); ++i) {
            char percentage[32];
            // Two decimals, so 512 of 1000 bytes shows as 51.20.
            std::snprintf(percentage, sizeof percentage, "%.2f", reports[i].percentage);
            shown.push_back(std::to_string(reports[i].state) + " " + percentage + " " + reports[i].message);
        }
        return shown;
    }

    // Only commands carrying OTA data are chunks, and their offsets show how the image was split.
    std::vector<uint32_t> chunk_offsets(const std::string& device_id) {
        std::vector<uint32_t> offsets;
        for (const SeenCommand& command : insole.commands(device_id)) {
            if (command.request.ota_data) offsets.push_back(command.request.ota_data->offset);
        }
        return offsets;
    }
};

const std::string VERIFYING_ON_DEVICE = "4 100.00 Verifying image on device...";
const std::string REBOOTING = "5 100.00 Verification success. Rebooting device...";
const std::string COMPLETED = "6 100.00 Upgrade completed successfully!";

// 1000 bytes take two 512-byte chunks: the first reports 512/1000 = 51.20 % and the second reaches
// 100 %. The 19 repeated verifying reports match the 19 verify commands.
TEST_F(MockUpdate, StartedASecondBeforeAShortUpdateItPlaysItToTheEnd) {
    const std::string id = "mock-1000";
    ASSERT_EQ(zris_start_mock_dfu(id.c_str()), ZRIS_OK);
    timing::sleep_for(1000ms);  // the scenario: the host starts the update a second later
    start_update(id, 1000);
    ASSERT_TRUE(insole.wait_for_end(id));

    std::vector<std::string> expected = {"3 51.20 Uploading offset: 0", "3 100.00 Uploading offset: 512"};
    expected.insert(expected.end(), 19, "4 100.00 Firmware upload complete. Verifying...");
    expected.insert(expected.end(), {VERIFYING_ON_DEVICE, REBOOTING, COMPLETED});
    EXPECT_EQ(reports_after_startup(id), expected);

    EXPECT_EQ(chunk_offsets(id), (std::vector<uint32_t>{0, 512}));
    std::vector<SeenCommand> commands = insole.commands(id);
    // One start, two chunks, 19 verify commands and one reboot, 23 in all.
    ASSERT_EQ(commands.size(), 1u + 2u + 19u + 1u);
    for (size_t i = 3; i < 22; ++i) EXPECT_EQ(commands[i].request.ota_command->cmd, OtaCommandType::OTA_CMD_VERIFY);
    EXPECT_EQ(commands.back().request.ota_command->cmd, OtaCommandType::OTA_CMD_REBOOT);
    EXPECT_EQ(insole.problems(id), std::vector<std::string>{});

    // The simulator thread logs its end on its own schedule, so the line is waited for rather than
    // checked at once.
    EXPECT_TRUE(LogCapture::instance().wait_for("Mock DFU thread finished for device: mock-1000", 60s));
    EXPECT_TRUE(LogCapture::instance().contains("Mock DFU thread started for device: mock-1000"));
}

// The update starts before the simulator, and the upload ends after the chunk at offset 10240,
// about half of 20000 bytes.
TEST_F(MockUpdate, CompletesALongImageHalfSent) {
    const std::string id = "mock-20000";
    start_update(id, 20000);
    ASSERT_EQ(zris_start_mock_dfu(id.c_str()), ZRIS_OK);
    ASSERT_TRUE(insole.wait_for_end(id));

    std::vector<uint32_t> offsets;
    // Offsets 0 to 10240 in steps of 512, which is 21 chunks.
    for (uint32_t k = 0; k <= 20; ++k) offsets.push_back(512 * k);
    EXPECT_EQ(chunk_offsets(id), offsets);

    std::vector<std::string> shown = reports_after_startup(id);
    ASSERT_EQ(shown.size(), 24u);
    // The chunk at 10240 brings the total to 10752 bytes, and 10752/20000 = 53.76 %.
    EXPECT_EQ(shown[20], "3 53.76 Uploading offset: 10240");
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 21, shown.end()),
              (std::vector<std::string>{VERIFYING_ON_DEVICE, REBOOTING, COMPLETED}));
}

// With no update running for the id, the simulator logs one error and sends no reports.
TEST_F(MockUpdate, WithoutAnUpdateItGivesUpWithAnErrorLine) {
    const std::string id = "mock-alone";
    ASSERT_EQ(zris_start_mock_dfu(id.c_str()), ZRIS_OK);
    ASSERT_TRUE(LogCapture::instance().wait_for("Mock DFU failed: OtaWaiter not registered by client DFU thread.", 60s));

    std::vector<testing::CapturedLine> lines = LogCapture::instance().lines();
    auto failure = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
        return line.message == "Mock DFU failed: OtaWaiter not registered by client DFU thread.";
    });
    EXPECT_EQ(failure->level, logging::Level::Error);
    EXPECT_EQ(failure->target, "ro_zirazi_dor::dfu");
    EXPECT_TRUE(LogCapture::instance().contains("Mock DFU thread started for device: mock-alone"));
    // This failure path does not log the finish line.
    EXPECT_FALSE(LogCapture::instance().contains("Mock DFU thread finished for device: mock-alone"));
    EXPECT_TRUE(insole.reports(id).empty());
}

// Runs without the fixture. A null id gives ZRIS_ERR_NULL, and bytes that are not UTF-8 give
// ZRIS_ERR_INVALID.
TEST(MockUpdateExport, RejectsANullOrNonUtf8Id) {
    EXPECT_EQ(zris_start_mock_dfu(nullptr), ZRIS_ERR_NULL);
    EXPECT_EQ(zris_start_mock_dfu("\xED\xA0\x80"), ZRIS_ERR_INVALID);  // an encoded surrogate
}

}  // namespace
}  // namespace zris
