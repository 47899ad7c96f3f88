/* Compiled as strict C99: the public header must need nothing else. */
#include "ro_zirazi_dor.h"

int header_c99_check(void);
int header_c99_check(void) {
    ZrisBytes frame = zris_build_battery_request(1);
    size_t len = frame.len;
    zris_free_bytes(frame);
    return len > 0 ? 0 : 1;
}
