#include "protocol/crc.h"

#include "protocol/crc_carryless.h"
#include "protocol/crc_table.h"

namespace zris {

namespace {

// The one choice of kernel, made as the library loads. A CRC asked for before then (by another
// file's static initialiser) finds both kernels null and takes the table.
const CarrylessCrc CARRYLESS = detect_carryless_crc();

}  // namespace

bool has_carryless_crc() { return CARRYLESS.crc16 != nullptr; }

uint16_t crc16_on(CrcPath path, std::span<const uint8_t> bytes) {
    if (path == CrcPath::carryless && bytes.size() >= CARRYLESS_MIN_LENGTH && CARRYLESS.crc16) {
        return CARRYLESS.crc16(0xFFFF, bytes);
    }
    return Crc16Table::update(0xFFFF, bytes);
}

uint32_t crc32_on(CrcPath path, std::span<const uint8_t> bytes) {
    if (path == CrcPath::carryless && bytes.size() >= CARRYLESS_MIN_LENGTH && CARRYLESS.crc32) {
        return ~CARRYLESS.crc32(0xFFFFFFFF, bytes);
    }
    return ~Crc32Table::update(0xFFFFFFFF, bytes);
}

uint16_t crc16(std::span<const uint8_t> bytes) { return crc16_on(CrcPath::carryless, bytes); }

uint32_t crc32(std::span<const uint8_t> bytes) { return crc32_on(CrcPath::carryless, bytes); }

}  // namespace zris
