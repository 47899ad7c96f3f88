#include "protocol/crc_carryless.h"

#ifdef ZRIS_CRC_CARRYLESS_X86_64

#include <immintrin.h>

#include "protocol/crc_fold_constants.h"
#include "protocol/crc_table.h"

namespace zris {

namespace {

// Folding with PCLMULQDQ, sixteen bytes per multiply instead of one lookup per byte
// (see crc_fold_constants.h for the arithmetic).
template <class Word, Word REFLECTED_POLY>
class CarrylessFold {
    using Constants = FoldConstants<Word, REFLECTED_POLY>;
    using Table = ReflectedCrc<Word, REFLECTED_POLY>;

public:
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
    template <unsigned N>
    [[gnu::target("pclmul,sse2")]] static __m128i constants() {
        constexpr FoldMultipliers by = Constants::by(N);
        return _mm_set_epi64x(static_cast<long long>(by.later_half), static_cast<long long>(by.earlier_half));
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

}  // namespace

CarrylessCrc detect_carryless_crc() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("pclmul")) return {};
    return {&CarrylessFold<uint16_t, 0xA001>::run, &CarrylessFold<uint32_t, 0xEDB88320>::run};
}

}  // namespace zris

#endif
