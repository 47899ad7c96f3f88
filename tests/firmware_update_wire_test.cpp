// The exact bytes of update commands. Message ids come from a counter shared by the whole process,
// so this binary runs the process's first updates and nothing else.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/timing.h"
#include "ro_zirazi_dor.h"
#include "scripted_insole.h"

namespace zris {
namespace {

using testing::ota;
using testing::ScriptedInsole;
using testing::SeenCommand;

TEST(FirmwareUpdateWire, TheFirstUpdatesOfAProcessNumberTheirCommandsFrom100) {
    timing::set_scale_for_testing(0.02);
    ScriptedInsole& insole = ScriptedInsole::instance();
    const std::vector<uint8_t> zeros(1000, 0);  // CRC-32 0x060B1780
    const std::vector<ScriptedInsole::Answer> complete = {
        ota(OtaState::DOWNLOADING, 0), ota(OtaState::DOWNLOADING, 512), ota(OtaState::DOWNLOADING, 1000),
        ota(OtaState::VERIFYING, 1000), ota(OtaState::REBOOTING, 1000)};

    insole.script("wire-first", complete);
    ASSERT_EQ(zris_start_dfu("wire-first", zeros.data(), zeros.size()), ZRIS_OK);
    ASSERT_TRUE(insole.wait_for_end("wire-first"));
    std::vector<SeenCommand> first = insole.commands("wire-first");
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0].payload, (std::vector<uint8_t>{0x08, 0x64, 0x92, 0x03, 0x0A, 0x08, 0x01, 0x10, 0xE8, 0x07, 0x18,
                                                      0x80, 0xAF, 0xAC, 0x30}));
    EXPECT_EQ(first[3].payload, (std::vector<uint8_t>{0x08, 0x67, 0x92, 0x03, 0x02, 0x08, 0x02}));
    for (uint32_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].request.msg_id, 100 + i);

    // The next update goes on counting where the first stopped.
    insole.script("wire-second", {ota(OtaState::ABORT)});
    ASSERT_EQ(zris_start_dfu("wire-second", zeros.data(), zeros.size()), ZRIS_OK);
    ASSERT_TRUE(insole.wait_for_end("wire-second"));
    std::vector<SeenCommand> second = insole.commands("wire-second");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].request.msg_id, 105u);
}

}  // namespace
}  // namespace zris
