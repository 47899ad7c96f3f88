// A long session is drawn from a bounded number of points without losing its peaks; a short one
// keeps every sample.

#include <gtest/gtest.h>

#include "outputs/session_plot.h"

namespace zris::capture {
namespace {

TEST(ThinnedSeries, ShortSeriesKeepsEverySample) {
    ThinnedSeries series;
    for (int64_t i = 0; i < 10; ++i) series.add(i * 20000, static_cast<double>(i % 3));
    auto points = series.points();
    EXPECT_FALSE(series.thinned());
    ASSERT_EQ(points.size(), 10u);
    for (int64_t i = 0; i < 10; ++i) {
        EXPECT_EQ(points[static_cast<size_t>(i)].time_us, i * 20000);
        EXPECT_EQ(points[static_cast<size_t>(i)].value, static_cast<double>(i % 3));
    }
}

TEST(ThinnedSeries, LongSeriesStaysBoundedAndKeepsItsExtremes) {
    ThinnedSeries series;
    for (int64_t i = 0; i < 1000000; ++i) {
        double value = i == 543210 ? 1e6 : i == 777777 ? -5 : static_cast<double>(i % 100);
        series.add(i, value);
    }
    auto points = series.points();
    EXPECT_TRUE(series.thinned());
    EXPECT_LE(points.size(), ThinnedSeries::MAX_BUCKETS);
    EXPECT_GT(points.size(), ThinnedSeries::MAX_BUCKETS / 2);
    double highest = 0, lowest = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(points[i - 1].time_us, points[i].time_us);
        }
        EXPECT_LE(points[i].low, points[i].value);
        EXPECT_LE(points[i].value, points[i].high);
        highest = std::max(highest, points[i].high);
        lowest = std::min(lowest, points[i].low);
    }
    EXPECT_EQ(highest, 1e6);
    EXPECT_EQ(lowest, -5);
    EXPECT_EQ(points.front().low, 0);  // the first bucket starts with the first sample
}

}  // namespace
}  // namespace zris::capture
