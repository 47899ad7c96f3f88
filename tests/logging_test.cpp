// The console logger writes to this process's stdout, so these tests run in order in their own
// process: first nothing may be installed.

#include <gtest/gtest.h>

#include "common/logging.h"
#include "ro_zirazi_dor.h"

namespace zris {
namespace {

using logging::Level;

// Runs `action` with stdout captured by googletest and returns the printed text, so any extra line
// fails an exact comparison.
template <class Action>
std::string stdout_of(Action action) {
    ::testing::internal::CaptureStdout();
    action();
    // The console logger may leave text in the stdio buffer; flushing before the capture ends puts
    // it in the result.
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Runs first, with no logger installed. Neither a direct log call nor an export may print
// anything.
TEST(Logging, NothingIsPrintedBeforeInitialization) {
    EXPECT_EQ(stdout_of([] {
                  logging::log(Level::Error, "ro_zirazi_dor::c", "lost");
                  zris_did_receive_data("dev", nullptr, 0);
              }),
              "");
}

// Level 2 sets Warn, which hides the Info start-up lines. The "ro_zirazi_dor::" target prefix is
// cut, while other targets print whole.
TEST(Logging, WarnThresholdPrintsNothingAtStartThenWarnings) {
    EXPECT_EQ(stdout_of([] { zris_initialize_logging(2); }), "");
    EXPECT_EQ(stdout_of([] {
                  logging::log(Level::Info, "ro_zirazi_dor::c", "too fine");
                  logging::log(Level::Warn, "ro_zirazi_dor::c", "Insole stream parser buffer overflow");
                  logging::log(Level::Error, "ro_zirazi_dor::protocol::parser", "bad ", 7);
                  logging::log(Level::Error, "other::target", "kept whole");
              }),
              "[Rust][WARN][c] Insole stream parser buffer overflow\n"
              "[Rust][ERROR][protocol::parser] bad 7\n"
              "[Rust][ERROR][other::target] kept whole\n");
}

// Levels 0 and 9 are both out of range and select Info.
TEST(Logging, OutOfRangeLevelsMeanInfo) {
    for (uint8_t level : {0, 9}) {
        EXPECT_EQ(stdout_of([level] { zris_initialize_logging(level); }),
                  "[Rust][INFO][c] Console logging initialized with level: Info\n"
                  "[Rust][INFO][c] ro-zirazi-dor version: 0.4.0\n");
    }
}

TEST(Logging, LaterCallsOnlyChangeTheThreshold) {
    EXPECT_EQ(stdout_of([] { zris_initialize_logging(4); }),
              "[Rust][INFO][c] Console logging initialized with level: Debug\n"
              "[Rust][INFO][c] ro-zirazi-dor version: 0.4.0\n");
    // Level 1 sets Error, which hides the Info lines that a repeated call prints.
    EXPECT_EQ(stdout_of([] { zris_initialize_logging(1); }), "");
    EXPECT_EQ(logging::threshold(), Level::Error);
    // A logger is already installed, so a second install is refused.
    EXPECT_FALSE(logging::install(logging::console_logger())) << "one logger per process";
}

}  // namespace
}  // namespace zris
