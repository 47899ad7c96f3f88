#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zris {

// A reflected CRC computed eight bytes per step (slicing-by-8): still one table lookup per byte,
// but the eight lookups of a step are independent of each other, so they run in parallel.
// Tables are built at compile time and live in read-only data. Every CPU can run it.
template <class Word, Word REFLECTED_POLY>
class ReflectedCrc {
    static constexpr size_t SLICES = 8;
    static_assert(sizeof(Word) <= SLICES);
    using Table = std::array<Word, 256>;

public:
    // Folds `bytes` into a running register; initial value and final XOR are the caller's.
    static Word update(Word crc, std::span<const uint8_t> bytes) {
        const uint8_t* p = bytes.data();
        size_t left = bytes.size();
        for (; left >= SLICES; left -= SLICES, p += SLICES) crc = update_slice(crc, p);
        for (; left != 0; --left, ++p) crc = update_byte(crc, *p);
        return crc;
    }

private:
    static constexpr std::array<Table, SLICES> make_tables() {
        std::array<Table, SLICES> tables{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            Word value = static_cast<Word>(byte);
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & 1) ? static_cast<Word>((value >> 1) ^ REFLECTED_POLY) : static_cast<Word>(value >> 1);
            }
            tables[0][byte] = value;
        }
        // tables[k][b]: the effect of byte b followed by k zero bytes.
        for (size_t k = 1; k < SLICES; ++k) {
            for (unsigned byte = 0; byte < 256; ++byte) {
                Word previous = tables[k - 1][byte];
                tables[k][byte] = static_cast<Word>((previous >> 8) ^ tables[0][previous & 0xFF]);
            }
        }
        return tables;
    }

    static constexpr std::array<Table, SLICES> TABLES = make_tables();

    static Word update_byte(Word crc, uint8_t byte) {
        return static_cast<Word>((crc >> 8) ^ TABLES[0][(crc ^ byte) & 0xFF]);
    }

    // The register overlaps the first sizeof(Word) bytes of the slice; byte k of the slice still
    // has SLICES - 1 - k bytes to travel, hence its table.
    static Word update_slice(Word crc, const uint8_t* p) {
        Word next = 0;
        for (size_t k = 0; k < SLICES; ++k) {
            uint8_t byte = p[k];
            if (k < sizeof(Word)) byte ^= static_cast<uint8_t>(uint64_t{crc} >> (8 * k));
            next ^= TABLES[SLICES - 1 - k][byte];
        }
        return next;
    }
};

using Crc16Table = ReflectedCrc<uint16_t, 0xA001>;
using Crc32Table = ReflectedCrc<uint32_t, 0xEDB88320>;

}  // namespace zris
