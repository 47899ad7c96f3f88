/* Compiled as strict C99 against the public header alone and linked to the shared library. */
#include <stdio.h>

#include "ro_zirazi_dor.h"

int main(void) {
    ZrisBytes frame = zris_build_battery_request(1);
    int ok = frame.data != NULL && frame.len > 13 && frame.data[0] == 'V' && frame.data[4] == 2;
    zris_free_bytes(frame);
    ok = ok && zris_parse_foot_side(NULL, 0) == 0;
    if (!ok) {
        fprintf(stderr, "the shared library did not answer as expected\n");
        return 1;
    }
    return 0;
}
