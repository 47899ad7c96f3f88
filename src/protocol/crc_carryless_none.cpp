#include "protocol/crc_carryless.h"

#if !defined(ZRIS_CRC_CARRYLESS_X86_64) && !defined(ZRIS_CRC_CARRYLESS_ARM64)

namespace zris {

// No carry-less multiplier known for this CPU: the table serves every length.
CarrylessCrc detect_carryless_crc() { return {}; }

}  // namespace zris

#endif
