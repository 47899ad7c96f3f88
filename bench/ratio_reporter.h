#pragma once
// Console output plus the fastest CPU time per iteration of each benchmark (single runs, or medians
// when only aggregates are reported), so a program can close with ratios against its peer.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench_support {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so piped output stays readable.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            bool usable = run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
            if (run.error_occurred || !usable) continue;
            double time = run.GetAdjustedCPUTime();  // steadier than wall time on a shared machine
            auto [entry, inserted] = best_.try_emplace(run.run_name.str(), time);
            if (!inserted && time < entry->second) entry->second = time;
        }
    }

    // How many times longer an iteration of `numerator` takes than one of `denominator` (both
    // named as reported, arguments included); empty when either did not run.
    std::optional<double> time_ratio(const std::string& numerator, const std::string& denominator) const {
        auto top = best_.find(numerator);
        auto bottom = best_.find(denominator);
        if (top == best_.end() || bottom == best_.end() || bottom->second <= 0) return std::nullopt;
        return top->second / bottom->second;
    }

private:
    std::map<std::string, double> best_;
};

}  // namespace bench_support
