/*
 * Checks derive_shear, which turns 48 resistance samples and a device side into three sensor force
 * records, against reference values compared bit for bit. It also checks the C entry
 * zris_derive_shear, which writes the same records into a caller's array. The C++ form reports a
 * bad length or side as one error message. The C form returns a status, checks null pointers
 * first, then lengths, then the side, and writes nothing unless all of them pass.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pressure/shear.h"
#include "ro_zirazi_dor.h"

namespace {

using zris::DEVICE_LEFT;
using zris::DEVICE_RIGHT;
using zris::ShearForces;

constexpr zris::ShearForce NO_FORCE{0.0, 0.0, 0.0};

// 48 channels, all zero except channel 37 at 10000, so only the sensor that reads channel 37 gets
// a nonzero record.
std::vector<int32_t> only_channel_37_loaded() {
    std::vector<int32_t> resistances(48, 0);
    resistances[37] = 10'000;
    return resistances;
}

// EXPECT_EQ on doubles demands exact equality, so a change in the order or form of the arithmetic
// in derive_shear can fail this test even when the values stay close.
TEST(DeriveShear, GivesTheReferenceForcesBitForBit) {
    struct Case {
        const char* what;
        std::vector<int32_t> resistances;
        uint8_t side;
        ShearForces forces;
    };
    // Equal resistance on every channel cancels shear to zero and gives each sensor a normal force
    // of 6805.36 on both sides. Channel 37 alone gives 1701.34, exactly a quarter of that. The
    // right side flips only the sign of force_x.
    const zris::ShearForce even{0.0, 0.0, 6805.36};
    const Case cases[] = {
        {"even load, left", std::vector<int32_t>(48, 10'000), DEVICE_LEFT, {even, even, even}},
        {"even load, right", std::vector<int32_t>(48, 10'000), DEVICE_RIGHT, {even, even, even}},
        // Channel 37 is element b of sensor 0 on the left and element a of sensor 1 on the right.
        {"channel 37, left", only_channel_37_loaded(), DEVICE_LEFT,
         {{{2552.0099999999998, 2552.0099999999998, 1701.34}, NO_FORCE, NO_FORCE}}},
        {"channel 37, right", only_channel_37_loaded(), DEVICE_RIGHT,
         {{NO_FORCE, {-2552.0099999999998, 2552.0099999999998, 1701.34}, NO_FORCE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto forces = zris::derive_shear(c.resistances, c.side);
        ASSERT_TRUE(forces.has_value());
        for (size_t sensor = 0; sensor < 3; ++sensor) {
            EXPECT_EQ((*forces)[sensor].force_x, c.forces[sensor].force_x) << "sensor " << sensor;
            EXPECT_EQ((*forces)[sensor].force_y, c.forces[sensor].force_y) << "sensor " << sensor;
            EXPECT_EQ((*forces)[sensor].normal_force, c.forces[sensor].normal_force) << "sensor " << sensor;
        }
    }
}

// Only the first 48 samples are read: two extra trailing values leave the result equal to the
// plain 48-sample one.
TEST(DeriveShear, IgnoresSamplesPastThe48th) {
    std::vector<int32_t> resistances = only_channel_37_loaded();
    auto plain = zris::derive_shear(resistances, DEVICE_LEFT);
    resistances.insert(resistances.end(), {10'000, 20'000});
    auto longer = zris::derive_shear(resistances, DEVICE_LEFT);
    ASSERT_TRUE(plain.has_value() && longer.has_value());
    EXPECT_EQ(*plain, *longer);
}

TEST(DeriveShear, RefusesShortInputOrABadSideWithOneMessage) {
    struct Case {
        size_t count;
        uint8_t side;
    };
    // 47 and 0 samples, and sides 0 and 5, all fail with the same text, so the message does not
    // say which check failed.
    for (Case c : {Case{47, DEVICE_LEFT}, Case{0, DEVICE_RIGHT}, Case{48, 0}, Case{48, 5}}) {
        auto forces = zris::derive_shear(std::vector<int32_t>(c.count, 10'000), c.side);
        ASSERT_FALSE(forces.has_value());
        EXPECT_EQ(forces.error().message(), "expected 48 resistance values and a valid device_id");
    }
}

// The order of checks is pinned: a null pointer wins over short lengths and a bad side, and a
// short count or capacity wins over a bad side. On every failure the output keeps its sentinel
// values.
TEST(ZrisDeriveShear, ChecksNullThenLengthThenSideAndLeavesOutUntouched) {
    const std::vector<int32_t> resistances(48, 10'000);
    const ShearForce sentinel{-1.0, -2.0, -3.0};
    struct Case {
        const char* what;
        bool null_resistances;
        bool null_out;
        size_t count;
        size_t capacity;
        uint8_t side;
        int32_t status;
    };
    const Case cases[] = {
        {"null resistances", true, false, 48, 3, DEVICE_LEFT, ZRIS_ERR_NULL},
        {"null out beats short lengths", false, true, 47, 2, 0, ZRIS_ERR_NULL},
        {"47 resistances", false, false, 47, 3, DEVICE_LEFT, ZRIS_ERR_SHORT},
        {"capacity of 2 records", false, false, 48, 2, DEVICE_RIGHT, ZRIS_ERR_SHORT},
        {"short beats a bad side", false, false, 48, 2, 5, ZRIS_ERR_SHORT},
        {"side 0", false, false, 48, 3, 0, ZRIS_ERR_INVALID},
        {"side 5", false, false, 48, 3, 5, ZRIS_ERR_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three sentinel records, so any write made before a failed check would show as a changed
        // field.
        std::vector<ShearForce> out(3, sentinel);
        EXPECT_EQ(zris_derive_shear(c.null_resistances ? nullptr : resistances.data(), c.count, c.side,
                                    c.null_out ? nullptr : out.data(), c.capacity),
                  c.status);
        for (const ShearForce& record : out) {
            EXPECT_EQ(record.force_x, -1.0);
            EXPECT_EQ(record.force_y, -2.0);
            EXPECT_EQ(record.normal_force, -3.0);
        }
    }
}

// A capacity of five is accepted, but only records 0 to 2 are written, and records 3 and 4 keep
// the sentinel. On the right side channel 37 lands in sensor 1 with a negative force_x.
TEST(ZrisDeriveShear, WritesExactlyThreeRecords) {
    const std::vector<int32_t> resistances = only_channel_37_loaded();
    std::vector<ShearForce> out(5, ShearForce{-1.0, -2.0, -3.0});
    ASSERT_EQ(zris_derive_shear(resistances.data(), resistances.size(), DEVICE_RIGHT, out.data(), out.size()), ZRIS_OK);
    const double expected[5][3] = {
        {0.0, 0.0, 0.0}, {-2552.0099999999998, 2552.0099999999998, 1701.34}, {0.0, 0.0, 0.0},
        {-1.0, -2.0, -3.0}, {-1.0, -2.0, -3.0},
    };
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        EXPECT_EQ(out[i].force_x, expected[i][0]);
        EXPECT_EQ(out[i].force_y, expected[i][1]);
        EXPECT_EQ(out[i].normal_force, expected[i][2]);
    }
}

}  // namespace
