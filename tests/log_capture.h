#pragma once
// Captures the kit's log records in a test process (installed instead of the console logger).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/logging.h"

namespace zris::testing {

struct CapturedLine {
    logging::Level level;
    std::string target;
    std::string message;
};

class LogCapture final : public logging::Logger {
public:
    // The one capture of this process, installed on first use with the threshold at Trace.
    static LogCapture& instance() {
        static LogCapture* capture = [] {
            auto* created = new LogCapture;
            logging::install(*created);
            logging::set_threshold(logging::Level::Trace);
            return created;
        }();
        return *capture;
    }

    void write(const logging::Record& record) override {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back({record.level, std::string(record.target), std::string(record.message)});
        }
        logged_.notify_all();
    }

    // Waits until `message` has been logged (by a kit thread); false if it was not within `limit`.
    bool wait_for(const std::string& message, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return logged_.wait_for(lock, limit, [&] {
            return std::any_of(lines_.begin(), lines_.end(), [&](const auto& line) { return line.message == message; });
        });
    }

    std::vector<CapturedLine> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (auto& line : lines()) out.push_back(line.message);
        return out;
    }

    bool contains(const std::string& message) {
        auto all = messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable logged_;
    std::vector<CapturedLine> lines_;
};

}  // namespace zris::testing
