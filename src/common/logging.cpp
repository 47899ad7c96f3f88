/*
 * Keeps the process-wide logger and threshold in atomics, so any thread can test a level and emit
 * a record without taking a lock. install sets the logger at most once through call_once, and emit
 * reads it with acquire ordering that pairs with install's release store, so a logger that emit
 * sees is fully built. The threshold starts at Off, so no level passes enabled until set_threshold
 * raises it.
 */
#include "common/logging.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "common/immortal.h"

namespace zris::logging {

namespace {

std::atomic<uint8_t> g_threshold{static_cast<uint8_t>(Level::Off)};
std::atomic<Logger*> g_logger{nullptr};
std::once_flag g_install_once;

constexpr std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        case Level::Off: break;
    }
    return "OFF";
}

class ConsoleLogger final : public Logger {
public:
    void write(const Record& record) override {
        constexpr std::string_view prefix = "ro_zirazi_dor::";
        std::string_view target = record.target;
        // Only the leading crate prefix is cut: "ro_zirazi_dor::dfu" prints as "dfu", and any
        // other target prints unchanged.
        if (target.starts_with(prefix)) target.remove_prefix(prefix.size());
        std::string line = concat("[Rust][", level_name(record.level), "][", target, "] ", record.message, '\n');
        // One fwrite per line: stdio's own lock keeps lines from different threads whole.
        // A failed write has nowhere to be reported and is ignored.
        (void)std::fwrite(line.data(), 1, line.size(), stdout);
    }
};

}  // namespace

bool install(Logger& logger) {
    bool installed = false;
    std::call_once(g_install_once, [&] {
        g_logger.store(&logger, std::memory_order_release);
        installed = true;
    });
    return installed;
}

void set_threshold(Level threshold) { g_threshold.store(static_cast<uint8_t>(threshold), std::memory_order_relaxed); }

Level threshold() { return static_cast<Level>(g_threshold.load(std::memory_order_relaxed)); }

Logger& console_logger() { return immortal<ConsoleLogger>(); }

bool enabled(Level level) {
    // Levels rank by number, so a threshold of Info (3) lets Warn (2) through and drops Debug (4);
    // Off never passes, whatever the threshold.
    return level != Level::Off && static_cast<uint8_t>(level) <= g_threshold.load(std::memory_order_relaxed);
}

void emit(Level level, std::string_view target, std::string_view message, CallSite where) {
    Logger* logger = g_logger.load(std::memory_order_acquire);
    // Before any install, records are dropped without a trace.
    if (logger == nullptr) return;
    logger->write(Record{level, target, message, where.file, where.line});
}

}  // namespace zris::logging
