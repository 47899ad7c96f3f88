/*
 * Pins the calibration entry points to reference loads: exact newtons per resistance, channel and
 * side, length and order kept, sides other than DEVICE_LEFT and DEVICE_RIGHT refused, and the C
 * function's order of argument checks, its 48-load limit and an output left untouched on any
 * error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "pressure/calibration.h"
#include "ro_zirazi_dor.h"

namespace {

using zris::DEVICE_LEFT;
using zris::DEVICE_RIGHT;

// Every output buffer is filled with this before a call, so an element that still holds it was
// never written.
constexpr double UNTOUCHED = -7.5;

// Calibrates `resistance` placed at `channel`, all earlier channels open (0 ohms).
double load_at(int32_t resistance, size_t channel, uint8_t side) {
    // Zero ohms calibrates to 0.0 (the {0, 0, 0.0} row), so padding the earlier channels with 0
    // leaves only the last load to check. The index still matters because it picks the curve: 10
    // 000 ohms gives 52.91 on channel 0 but 340.268 on channel 5.
    std::vector<int32_t> resistances(channel + 1, 0);
    resistances[channel] = resistance;
    auto loads = zris::calibrate_pressure(resistances, side);
    EXPECT_TRUE(loads.has_value());
    // NAN equals nothing, so a failed calibration also fails the caller's EXPECT_EQ.
    return loads.has_value() ? loads->back() : NAN;
}

TEST(CalibratePressure, GivesTheReferenceLoadsBitForBitOnEitherSide) {
    struct Case {
        int32_t resistance;
        size_t channel;
        double newtons;
    };
    const Case cases[] = {
        {10'000, 0, 52.91},       // standard curves
        {10'000, 5, 340.268},     // shear-element curve
        {100'000, 5, 0.044},      // shear-element curve negative: weak-signal fallback
        {100'000, 0, 4.265},
        {500'000, 0, 0.005},      // fallback on both kinds of channel
        {500'000, 5, 0.005},
        {999'999, 0, 0.0},        // the fallback rounds to zero
        {1'000'000, 0, 0.0},      // out of range: no computation
        {0, 0, 0.0},
        {-3, 0, 0.0},
        {20'000, 0, 24.979},
        {20'000, 12, 38.563},
        {10'000, 5 + 48, 52.91},  // past the 48th sample no channel is a shear element
        {10'000, 12 + 48, 52.91},
        {10'000, 5 + 64, 52.91},
        // A few ohms give huge but finite loads; these rows also pin the rounding (halves away from
        // zero) and the order of the final multiplications.
        {1, 0, 20081336678612.19},
        {1, 5, 978516744833673.2},
        {2, 0, 2509822261729.724},
        {9, 5, 1341138981674.265},
    };
    // EXPECT_EQ on doubles compares exactly, so each row must match to the last bit on both sides.
    for (const Case& c : cases) {
        for (uint8_t side : {DEVICE_LEFT, DEVICE_RIGHT}) {
            SCOPED_TRACE(testing::Message() << c.resistance << " ohms on channel " << c.channel << ", side "
                                            << int{side});
            EXPECT_EQ(load_at(c.resistance, c.channel, side), c.newtons);
        }
    }
}

TEST(CalibratePressure, KeepsLengthAndOrderOfAnyInput) {
    EXPECT_TRUE(zris::calibrate_pressure({}, DEVICE_LEFT)->empty());
    const std::vector<int32_t> five = {10'000, 0, 20'000, -1, 500'000};
    // -1 and 0 both give 0.0, and 500 000 gives the 0.005 fallback, each at its own index.
    EXPECT_EQ(*zris::calibrate_pressure(five, DEVICE_RIGHT), (std::vector<double>{52.91, 0.0, 24.979, 0.0, 0.005}));
}

TEST(CalibratePressure, BothSidesCalibrateEveryChannelAlike) {
    std::vector<int32_t> resistances;
    // Covers all 48 channels, from 3 000 to 426 000 ohms in steps of 9 000, including the channels
    // whose curves differ.
    for (int32_t channel = 0; channel < 48; ++channel) resistances.push_back(3'000 + channel * 9'000);
    EXPECT_EQ(*zris::calibrate_pressure(resistances, DEVICE_LEFT), *zris::calibrate_pressure(resistances, DEVICE_RIGHT));
}

TEST(CalibratePressure, RefusesASideOtherThanLeftOrRight) {
    const std::vector<int32_t> resistances(48, 10'000);
    for (uint8_t side : {0, 1, 4, 255}) {
        auto loads = zris::calibrate_pressure(resistances, side);
        ASSERT_FALSE(loads.has_value());
        // The refusal carries a fixed message, which is checked word for word.
        EXPECT_EQ(loads.error().message(), "device_id must be DEVICE_LEFT or DEVICE_RIGHT");
    }
}

TEST(CalibratePressureInto, WritesOnlyWhatFitsAndNothingOnABadSide) {
    const std::vector<int32_t> resistances = {10'000, 20'000, 10'000};
    std::vector<double> out(2, UNTOUCHED);
    // The span holds 2 of the 3 loads, so only the first two are written and the returned value
    // has size 2.
    auto written = zris::calibrate_pressure_into(resistances, DEVICE_LEFT, out);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->size(), 2u);
    EXPECT_EQ(out, (std::vector<double>{52.91, 24.979}));

    std::vector<double> untouched(3, UNTOUCHED);
    // Side 9 fails before any write, so every sentinel survives.
    EXPECT_FALSE(zris::calibrate_pressure_into(resistances, 9, untouched).has_value());
    EXPECT_EQ(untouched, std::vector<double>(3, UNTOUCHED));
}

TEST(ZrisCalibratePressure, ChecksNullThenLengthThenSideAndLeavesOutUntouched) {
    const std::vector<int32_t> resistances(48, 10'000);
    struct Case {
        const char* what;
        bool null_resistances;
        bool null_out;
        size_t count;
        size_t capacity;
        uint8_t side;
        int32_t status;
    };
    // The rows pin the order of the checks (null pointers, then short lengths, then the side), so
    // a call that breaks several reports the earliest.
    const Case cases[] = {
        {"null resistances", true, false, 48, 48, DEVICE_LEFT, ZRIS_ERR_NULL},
        {"null out beats short lengths", false, true, 47, 47, DEVICE_LEFT, ZRIS_ERR_NULL},
        {"null out beats a bad side", false, true, 48, 48, 4, ZRIS_ERR_NULL},
        {"47 resistances", false, false, 47, 48, DEVICE_LEFT, ZRIS_ERR_SHORT},
        {"capacity 47", false, false, 48, 47, DEVICE_RIGHT, ZRIS_ERR_SHORT},
        {"short beats a bad side", false, false, 47, 48, 255, ZRIS_ERR_SHORT},
        {"side 1", false, false, 48, 48, 1, ZRIS_ERR_INVALID},
        {"side 4", false, false, 48, 48, 4, ZRIS_ERR_INVALID},
        {"side 255", false, false, 48, 48, 255, ZRIS_ERR_INVALID},
        {"side 0", false, false, 48, 48, 0, ZRIS_ERR_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> out(48, UNTOUCHED);
        EXPECT_EQ(zris_calibrate_pressure(c.null_resistances ? nullptr : resistances.data(), c.count, c.side,
                                          c.null_out ? nullptr : out.data(), c.capacity),
                  c.status);
        // No failing status writes anything: all 48 entries keep the sentinel.
        EXPECT_EQ(out, std::vector<double>(48, UNTOUCHED));
    }
}

TEST(ZrisCalibratePressure, WritesExactlyTheFirst48Loads) {
    // With 60 resistances and a capacity of 48, only out[0..47] are written. Channel 5 at 10 000
    // ohms gives the shear-element load 340.268.
    std::vector<int32_t> resistances(60, 20'000);
    resistances[5] = 10'000;
    std::vector<double> out(64, UNTOUCHED);
    ASSERT_EQ(zris_calibrate_pressure(resistances.data(), resistances.size(), DEVICE_LEFT, out.data(), 48), ZRIS_OK);
    EXPECT_EQ(out[0], 24.979);
    EXPECT_EQ(out[5], 340.268);
    EXPECT_EQ(out[12], 38.563);
    EXPECT_EQ(out[47], 24.979);
    for (size_t i = 48; i < out.size(); ++i) EXPECT_EQ(out[i], UNTOUCHED) << "index " << i;

    // A capacity of 64 still yields only 48 loads. The whole buffer, tail sentinels included, must
    // therefore equal the capacity-48 result, and the right side must match the left.
    std::vector<double> roomy(64, UNTOUCHED);
    ASSERT_EQ(zris_calibrate_pressure(resistances.data(), resistances.size(), DEVICE_RIGHT, roomy.data(), roomy.size()),
              ZRIS_OK);
    EXPECT_EQ(roomy, out);
}

}  // namespace
