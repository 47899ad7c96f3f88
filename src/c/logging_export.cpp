/*
 * Installs the console logger, sets the threshold, and logs the chosen level and the kit version.
 */
#include "common/forced_unwind.h"
#include "common/logging.h"
#include "host/log_target.h"
#include "ro_zirazi_dor.h"

using namespace zris::logging;
using zris::host::TARGET_C;

extern "C" void zris_initialize_logging(uint8_t level) {
    // Only 1 to 5 are taken as given. Zero and anything above 5 fall back to Info; for example,
    // level 9 gives Info and prints "Info".
    Level threshold = (level >= 1 && level <= 5) ? static_cast<Level>(level) : Level::Info;
    try {
        install(console_logger());
    } catch (...) {
        zris::rethrow_if_forced_unwind();
        // The thread library refused the one-time installation: nothing can be printed, so the
        // threshold stays.
        return;
    }
    set_threshold(threshold);
    constexpr const char* THRESHOLD_NAMES[] = {"Off", "Error", "Warn", "Info", "Debug", "Trace"};
    log(Level::Info, TARGET_C, "Console logging initialized with level: ", THRESHOLD_NAMES[static_cast<int>(threshold)]);
    log(Level::Info, TARGET_C, "ro-zirazi-dor version: ", ZRIS_VERSION);
}
