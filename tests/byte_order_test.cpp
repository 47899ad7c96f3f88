/*
 * Checks the little- and big-endian loads at 16, 32 and 64 bits against hand-built values. The
 * reads start at an odd address, and one test uses bytes with the high bit set, so an aligned
 * load, swapped bytes or sign extension would change a result.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "common/byte_order.h"

namespace zris {
namespace {

// Bytes 0x01..0x08 read at an odd offset, so no load can lean on alignment.
constexpr std::array<uint8_t, 9> BYTES{0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
// AT skips the 0xFF guard byte, so the loads see 01..08; a read that started one byte early would
// pull 0xFF into the result.
const uint8_t* const AT = BYTES.data() + 1;

TEST(ByteOrder, LittleEndianLoadsPutTheFirstByteLowest) {
    EXPECT_EQ(load_le16(AT), 0x0201u);
    EXPECT_EQ(load_le32(AT), 0x04030201u);
    EXPECT_EQ(load_le64(AT), 0x0807060504030201ull);
}

TEST(ByteOrder, BigEndianLoadsPutTheFirstByteHighest) {
    EXPECT_EQ(load_be16(AT), 0x0102u);
    EXPECT_EQ(load_be32(AT), 0x01020304u);
    EXPECT_EQ(load_be64(AT), 0x0102030405060708ull);
}

TEST(ByteOrder, HighBitsSurviveEveryWidth) {
    constexpr std::array<uint8_t, 8> ALL_SET{0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8};
    EXPECT_EQ(load_le16(ALL_SET.data()), 0xFEFFu);
    EXPECT_EQ(load_le32(ALL_SET.data()), 0xFCFDFEFFu);
    EXPECT_EQ(load_le64(ALL_SET.data()), 0xF8F9FAFBFCFDFEFFull);
    EXPECT_EQ(load_be16(ALL_SET.data()), 0xFFFEu);
    EXPECT_EQ(load_be32(ALL_SET.data()), 0xFFFEFDFCu);
    EXPECT_EQ(load_be64(ALL_SET.data()), 0xFFFEFDFCFBFAF9F8ull);
}

}  // namespace
}  // namespace zris
