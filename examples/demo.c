/* Prints a few request frames as hex, then updates a simulated insole with a progress bar. */
#include <pthread.h>
#include <stdio.h>

#include "ro_zirazi_dor.h"

static void print_frame(const char *name, ZrisBytes frame) {
    printf("%-28s", name);
    for (size_t i = 0; i < frame.len; ++i) printf(" %02X", frame.data[i]);
    printf("\n");
    zris_free_bytes(frame);
}

/* ---- Firmware update against the simulated insole ------------------------------- */

static pthread_mutex_t dfu_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t dfu_ended = PTHREAD_COND_INITIALIZER;
static int dfu_final_state = -1;
static char dfu_final_message[128];
static int dfu_bar_drawn; /* touched on the update thread only */

/* A real host writes these bytes to the insole; the simulator answers without reading them. */
static void discard_ble_write(const char *device_id, const uint8_t *data, size_t len) {
    (void)device_id;
    (void)data;
    (void)len;
}

/* One line per phase; while uploading, one bar redrawn in place. */
static void draw_dfu_progress(const char *device_id, const DfuProgress *progress) {
    enum { BAR_WIDTH = 30 };
    (void)device_id;
    if (progress->state == ZRIS_DFU_UPLOADING) {
        char bar[BAR_WIDTH + 1];
        int filled = (int)(progress->percentage * BAR_WIDTH / 100.0 + 0.5);
        for (int i = 0; i < BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '-';
        bar[BAR_WIDTH] = '\0';
        printf("\r[%s] %5.1f%%  %7.1f KiB/s  ETA %5.1f s", bar, progress->percentage, progress->speed_kbps,
               progress->eta_secs);
        fflush(stdout);
        dfu_bar_drawn = 1;
        return;
    }
    if (dfu_bar_drawn) printf("\n");
    dfu_bar_drawn = 0;
    printf("%s\n", progress->message);
    if (progress->state >= ZRIS_DFU_COMPLETED) {
        pthread_mutex_lock(&dfu_mutex);
        dfu_final_state = progress->state;
        snprintf(dfu_final_message, sizeof dfu_final_message, "%s", progress->message);
        pthread_cond_signal(&dfu_ended);
        pthread_mutex_unlock(&dfu_mutex);
    }
}

/* Updates a simulated insole: the simulator plays the insole's answers (as if for a
 * 10240-byte image) while a real update of a 20000-byte image runs, about 8 seconds. */
static void demo_firmware_update(void) {
    static uint8_t image[20000];
    for (size_t i = 0; i < sizeof image; ++i) image[i] = (uint8_t)(i * 31u);
    zris_set_ble_write_callback(discard_ble_write);
    zris_set_dfu_progress_callback(draw_dfu_progress);
    if (zris_start_dfu("demo-insole", image, sizeof image) != ZRIS_OK || zris_start_mock_dfu("demo-insole") != ZRIS_OK) {
        printf("could not start the firmware update\n");
        return;
    }
    pthread_mutex_lock(&dfu_mutex);
    while (dfu_final_state < 0) pthread_cond_wait(&dfu_ended, &dfu_mutex);
    pthread_mutex_unlock(&dfu_mutex);
    printf("firmware update ended in state %d: %s\n", dfu_final_state, dfu_final_message);
}

int main(void) {
    zris_initialize_logging(3);
    print_frame("battery request", zris_build_battery_request(1));
    print_frame("device info request", zris_build_device_info_request_with_dest(2, ZRIS_DEVICE_RIGHT));
    print_frame("enable stream at 50 Hz", zris_build_enable_sensor_stream_request(3, ZRIS_DEFAULT_SAMPLE_RATE_HZ));
    demo_firmware_update();
    return 0;
}
