#include "protocol/crc.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZRIS_CRC_CARRYLESS 1
#endif

namespace zris {

namespace {

// A reflected CRC computed eight bytes per step (slicing-by-8): still one table lookup per byte,
// but the eight lookups of a step are independent of each other, so they run in parallel.
// Tables are built at compile time and live in read-only data.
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

#ifdef ZRIS_CRC_CARRYLESS

// Folding with carry-less multiplication, sixteen bytes per multiply instead of one lookup per byte.
// The message is a polynomial whose highest term is bit 0 of its first byte; a 16-byte block loaded
// little-endian holds the term of degree 127 - k in bit k. Moving a block n bits further along the
// message multiplies it by x^n, and only its remainder modulo the CRC polynomial matters, so a block
// is folded onto a later one by multiplying each half by a constant x^m mod P. The blocks that are
// left at the end go through the table, whose register then carries on with the tail.
template <class Word, Word REFLECTED_POLY>
class CarrylessFold {
    static constexpr unsigned WIDTH = 8 * sizeof(Word);
    static_assert(WIDTH <= 32, "a folded product must fit in 128 bits");
    using Table = ReflectedCrc<Word, REFLECTED_POLY>;

public:
    // Four independent lanes of 64 bytes hide the multiplier's latency; shorter input gains little.
    static constexpr size_t MIN_LENGTH = 64;

    // The register over `bytes` (at least MIN_LENGTH) from the initial value `init`, before any final XOR.
    [[gnu::target("pclmul,sse2")]] static Word run(Word init, std::span<const uint8_t> bytes) {
        const uint8_t* p = bytes.data();
        size_t left = bytes.size();
        // A reflected register meets the first bytes of the message: starting from init is XORing it there.
        __m128i lanes[4];
        for (int lane = 0; lane < 4; ++lane) lanes[lane] = load(p + 16 * lane);
        lanes[0] = _mm_xor_si128(lanes[0], _mm_cvtsi32_si128(static_cast<int>(init)));
        p += 64;
        left -= 64;
        const __m128i by_512 = constants<512>();
        for (; left >= 64; left -= 64, p += 64) {
            for (int lane = 0; lane < 4; ++lane) lanes[lane] = fold(lanes[lane], by_512, load(p + 16 * lane));
        }
        const __m128i by_128 = constants<128>();
        __m128i folded = fold(lanes[0], by_128, lanes[1]);
        folded = fold(folded, by_128, lanes[2]);
        folded = fold(folded, by_128, lanes[3]);
        for (; left >= 16; left -= 16, p += 16) folded = fold(folded, by_128, load(p));
        alignas(16) uint8_t block[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(block), folded);
        auto crc = Table::update(0, block);
        return Table::update(crc, std::span<const uint8_t>(p, left));
    }

private:
    // P with the term of degree d in bit d (the reflected form holds it in bit WIDTH - 1 - d).
    static constexpr uint64_t normal_poly() {
        uint64_t poly = uint64_t{1} << WIDTH;
        for (unsigned d = 0; d < WIDTH; ++d) {
            if (REFLECTED_POLY >> (WIDTH - 1 - d) & 1) poly |= uint64_t{1} << d;
        }
        return poly;
    }

    // x^n mod P, with the term of degree d in bit d.
    static constexpr uint64_t x_power_mod(unsigned n) {
        uint64_t remainder = 1;
        for (unsigned i = 0; i < n; ++i) {
            remainder <<= 1;
            if (remainder >> WIDTH) remainder ^= normal_poly();
        }
        return remainder;
    }

    // A polynomial of degree below 64 as the multiplier reads it: the term of degree d in bit 63 - d.
    static constexpr uint64_t reflected(uint64_t polynomial) {
        uint64_t out = 0;
        for (unsigned d = 0; d < 64; ++d) {
            if (polynomial >> d & 1) out |= uint64_t{1} << (63 - d);
        }
        return out;
    }

    // The multiplier of reflected operands yields the product times x, hence the exponents one short.
    // The low half of a block (the earlier terms) lies 64 bits further from the end than the high half.
    template <unsigned N>
    [[gnu::target("pclmul,sse2")]] static __m128i constants() {
        constexpr auto earlier_half = static_cast<long long>(reflected(x_power_mod(N + 63)));
        constexpr auto later_half = static_cast<long long>(reflected(x_power_mod(N - 1)));
        return _mm_set_epi64x(later_half, earlier_half);
    }

    [[gnu::target("pclmul,sse2")]] static __m128i load(const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }

    // `block` times x^n plus `next`, modulo P up to a multiple that the table removes at the end.
    [[gnu::target("pclmul,sse2")]] static __m128i fold(__m128i block, __m128i by, __m128i next) {
        __m128i low = _mm_clmulepi64_si128(block, by, 0x00);
        __m128i high = _mm_clmulepi64_si128(block, by, 0x11);
        return _mm_xor_si128(_mm_xor_si128(low, high), next);
    }
};

bool has_carryless_multiply() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0;
    }();
    return supported;
}

// The register over `bytes` from `init`, before any final XOR.
template <class Word, Word REFLECTED_POLY>
Word reflected_crc(Word init, std::span<const uint8_t> bytes) {
    using Fold = CarrylessFold<Word, REFLECTED_POLY>;
    if (bytes.size() >= Fold::MIN_LENGTH && has_carryless_multiply()) return Fold::run(init, bytes);
    return ReflectedCrc<Word, REFLECTED_POLY>::update(init, bytes);
}

#else

template <class Word, Word REFLECTED_POLY>
Word reflected_crc(Word init, std::span<const uint8_t> bytes) {
    return ReflectedCrc<Word, REFLECTED_POLY>::update(init, bytes);
}

#endif

}  // namespace

uint16_t crc16(std::span<const uint8_t> bytes) {
    return reflected_crc<uint16_t, 0xA001>(0xFFFF, bytes);
}

uint32_t crc32(std::span<const uint8_t> bytes) {
    return ~reflected_crc<uint32_t, 0xEDB88320>(0xFFFFFFFF, bytes);
}

}  // namespace zris
