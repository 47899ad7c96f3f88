#pragma once

#include <cstdint>

namespace zris {

// The constants of CRC folding with a carry-less multiplier, the same for every CPU that has one.
// The message is a polynomial whose highest term is bit 0 of its first byte; a 16-byte block loaded
// little-endian holds the term of degree 127 - k in bit k. Moving a block n bits further along the
// message multiplies it by x^n, and only its remainder modulo the CRC polynomial matters, so a block
// is folded onto a later one by multiplying each half by a constant x^m mod P. The blocks that are
// left at the end go through the table, whose register then carries on with the tail.
struct FoldMultipliers {
    uint64_t earlier_half;
    uint64_t later_half;
};

template <class Word, Word REFLECTED_POLY>
struct FoldConstants {
    static constexpr unsigned WIDTH = 8 * sizeof(Word);
    static_assert(WIDTH <= 32, "a folded product must fit in 128 bits");

    // The multipliers that move a 16-byte block n bits further along: one for its low half (the
    // earlier terms, 64 bits further from the end), one for its high half. The multiplier of
    // reflected operands yields the product times x, hence the exponents one short.
    static constexpr FoldMultipliers by(unsigned n) {
        return {reflected(x_power_mod(n + 63)), reflected(x_power_mod(n - 1))};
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
};

}  // namespace zris
