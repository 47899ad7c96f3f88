/*
 * Table tests for the two foot-side readers. parse_foot_side takes manufacturer payloads keyed by
 * company id, and the C entry point zris_parse_foot_side takes raw bytes. Both map code 3 to 3
 * (right) and a left code to 2. When no usable code is found, the map reader returns nullopt and
 * the byte reader returns 0.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pressure/foot_side.h"
#include "ro_zirazi_dor.h"

namespace {

using zris::COMPANY_ID_LEGACY;
using zris::COMPANY_ID_VELMARA;

TEST(ParseFootSide, ConsultsTheCurrentIdentifierThenTheLegacyOne) {
    struct Case {
        const char* what;
        zris::ManufacturerData data;
        std::optional<uint8_t> side;
    };
    // Only the first payload byte counts. The current id is tried first, and an unknown or empty
    // code there falls through to the legacy id. Any other company id is not consulted.
    const Case cases[] = {
        {"code 3 is right", {{COMPANY_ID_VELMARA, {0x03}}}, 3},
        {"code 1 is left, later bytes ignored", {{COMPANY_ID_VELMARA, {0x01, 0xFF}}}, 2},
        {"code 2 is left", {{COMPANY_ID_VELMARA, {0x02}}}, 2},
        {"legacy answers an unknown current code", {{COMPANY_ID_VELMARA, {0x07}}, {COMPANY_ID_LEGACY, {0x03}}}, 3},
        {"legacy answers an empty current payload", {{COMPANY_ID_VELMARA, {}}, {COMPANY_ID_LEGACY, {0x01}}}, 2},
        {"legacy alone", {{COMPANY_ID_LEGACY, {0x03}}}, 3},
        {"current wins over legacy", {{COMPANY_ID_VELMARA, {0x02}}, {COMPANY_ID_LEGACY, {0x03}}}, 2},
        {"both empty", {{COMPANY_ID_VELMARA, {}}, {COMPANY_ID_LEGACY, {}}}, std::nullopt},
        {"codes 0 and 4 are not sides", {{COMPANY_ID_VELMARA, {0x00}}, {COMPANY_ID_LEGACY, {0x04}}}, std::nullopt},
        {"empty dictionary", {}, std::nullopt},
        {"another company", {{0x1234, {0x03}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zris::parse_foot_side(c.data), c.side);
    }
}

TEST(ZrisParseFootSide, ReadsTheFirstByteLeniently) {
    struct Case {
        std::vector<uint8_t> payload;
        uint8_t side;
    };
    // Unlike the map reader, this reader treats any first byte other than 3 as left, including 0
    // and 0xFF.
    const Case cases[] = {
        {{0x03}, 3}, {{0x03, 0x01}, 3}, {{0x00}, 2}, {{0x01}, 2}, {{0x02, 0x03}, 2}, {{0xFF}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(zris_parse_foot_side(c.payload.data(), c.payload.size()), c.side);

    // A zero length or a null pointer yields 0, whatever the pointer holds.
    const uint8_t right = 0x03;
    EXPECT_EQ(zris_parse_foot_side(&right, 0), 0);
    EXPECT_EQ(zris_parse_foot_side(nullptr, 0), 0);
    EXPECT_EQ(zris_parse_foot_side(nullptr, 1), 0);
}

}  // namespace
