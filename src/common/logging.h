#pragma once
// The process-wide logging facade. Nothing is printed until a logger is installed and the threshold
// raised; call sites pass cheap parts and the text is only built when the level is enabled.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/forced_unwind.h"
#include "common/text.h"

namespace zris::logging {

enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
    const char* file;  // travels with the record; the console does not print it
    unsigned line;
};

class Logger {
public:
    virtual void write(const Record& record) = 0;

protected:
    ~Logger() = default;
};

// Installs `logger` unless one is installed already; returns whether this call installed it.
// A concurrent caller waits until the first installation has finished. The logger must live
// until the process ends.
bool install(Logger& logger);

void set_threshold(Level threshold);
Level threshold();

// The console logger of zris_initialize_logging: "[Rust][LEVEL][target] message" on stdout.
Logger& console_logger();

bool enabled(Level level);
// Where a record was logged. The builtins rather than std::source_location, which clang 14 (the
// fuzzing compiler) cannot build against this standard library.
struct CallSite {
    const char* file;
    unsigned line;
};

void emit(Level level, std::string_view target, std::string_view message, CallSite where);

// A level that remembers where it was named, so the call site travels with the record.
struct LevelAt {
    Level level;
    CallSite where;
    LevelAt(Level level, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
        : level(level), where{file, line} {}
};

// A line that cannot be built or written for want of memory is lost, and the caller carries on.
// Writing a line is a cancellation point, so a cancelled thread may unwind from here.
template <class... Parts>
void log(LevelAt at, std::string_view target, const Parts&... parts) {
    if (!enabled(at.level)) return;
    try {
        emit(at.level, target, concat(parts...), at.where);
    } catch (...) {
        rethrow_if_forced_unwind();
    }
}

}  // namespace zris::logging
