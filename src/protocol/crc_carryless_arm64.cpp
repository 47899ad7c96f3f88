#include "protocol/crc_carryless.h"

#ifdef ZRIS_CRC_CARRYLESS_ARM64

#include <arm_neon.h>

#ifdef __linux__
#include <sys/auxv.h>
#endif

#include "protocol/crc_fold_constants.h"
#include "protocol/crc_table.h"

// Every Apple arm64 CPU has PMULL, and the compilers' default for that target enables it; elsewhere
// the kernel is built for the crypto extension and runs only where the CPU reports it.
#if defined(__APPLE__)
#define ZRIS_PMULL_TARGET
#elif defined(__clang__)
#define ZRIS_PMULL_TARGET [[gnu::target("aes")]]
#else
#define ZRIS_PMULL_TARGET [[gnu::target("+crypto")]]
#endif

namespace zris {

namespace {

// Folding with PMULL, sixteen bytes per multiply instead of one lookup per byte
// (see crc_fold_constants.h for the arithmetic).
template <class Word, Word REFLECTED_POLY>
class CarrylessFold {
    using Constants = FoldConstants<Word, REFLECTED_POLY>;
    using Table = ReflectedCrc<Word, REFLECTED_POLY>;

public:
    ZRIS_PMULL_TARGET static Word run(Word init, std::span<const uint8_t> bytes) {
        const uint8_t* p = bytes.data();
        size_t left = bytes.size();
        // A reflected register meets the first bytes of the message: starting from init is XORing it there.
        uint64x2_t lanes[4];
        for (int lane = 0; lane < 4; ++lane) lanes[lane] = load(p + 16 * lane);
        lanes[0] = veorq_u64(lanes[0], vcombine_u64(vcreate_u64(init), vcreate_u64(0)));
        p += 64;
        left -= 64;
        const uint64x2_t by_512 = constants<512>();
        for (; left >= 64; left -= 64, p += 64) {
            for (int lane = 0; lane < 4; ++lane) lanes[lane] = fold(lanes[lane], by_512, load(p + 16 * lane));
        }
        const uint64x2_t by_128 = constants<128>();
        uint64x2_t folded = fold(lanes[0], by_128, lanes[1]);
        folded = fold(folded, by_128, lanes[2]);
        folded = fold(folded, by_128, lanes[3]);
        for (; left >= 16; left -= 16, p += 16) folded = fold(folded, by_128, load(p));
        uint8_t block[16];
        vst1q_u8(block, vreinterpretq_u8_u64(folded));
        auto crc = Table::update(0, block);
        return Table::update(crc, std::span<const uint8_t>(p, left));
    }

private:
    template <unsigned N>
    static uint64x2_t constants() {
        constexpr FoldMultipliers by = Constants::by(N);
        return vcombine_u64(vcreate_u64(by.earlier_half), vcreate_u64(by.later_half));
    }

    static uint64x2_t load(const uint8_t* p) { return vreinterpretq_u64_u8(vld1q_u8(p)); }

    // `block` times x^n plus `next`, modulo P up to a multiple that the table removes at the end.
    ZRIS_PMULL_TARGET static uint64x2_t fold(uint64x2_t block, uint64x2_t by, uint64x2_t next) {
        poly128_t low = vmull_p64(vgetq_lane_u64(block, 0), vgetq_lane_u64(by, 0));
        poly128_t high = vmull_high_p64(vreinterpretq_p64_u64(block), vreinterpretq_p64_u64(by));
        return veorq_u64(veorq_u64(vreinterpretq_u64_p128(low), vreinterpretq_u64_p128(high)), next);
    }
};

bool has_pmull() {
#if defined(__APPLE__)
    return true;
#else
    return (getauxval(AT_HWCAP) & HWCAP_PMULL) != 0;
#endif
}

}  // namespace

CarrylessCrc detect_carryless_crc() {
    if (!has_pmull()) return {};
    return {&CarrylessFold<uint16_t, 0xA001>::run, &CarrylessFold<uint32_t, 0xEDB88320>::run};
}

}  // namespace zris

#endif
