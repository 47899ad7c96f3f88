/* Prints a few request frames as hex. */
#include <stdio.h>

#include "ro_zirazi_dor.h"

static void print_frame(const char *name, ZrisBytes frame) {
    printf("%-28s", name);
    for (size_t i = 0; i < frame.len; ++i) printf(" %02X", frame.data[i]);
    printf("\n");
    zris_free_bytes(frame);
}

int main(void) {
    zris_initialize_logging(3);
    print_frame("battery request", zris_build_battery_request(1));
    print_frame("device info request", zris_build_device_info_request_with_dest(2, ZRIS_DEVICE_RIGHT));
    print_frame("enable stream at 50 Hz", zris_build_enable_sensor_stream_request(3, ZRIS_DEFAULT_SAMPLE_RATE_HZ));
    return 0;
}
