/* A host program written against the public header alone. It prints a few request frames as
 * hex, lets the kit's synthetic stream play a left and a right insole for about five seconds
 * while printing what the callbacks receive once per second, then updates a simulated insole's
 * firmware with a progress bar. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "ro_zirazi_dor.h"

/* ---- Request frames ---------------------------------------------------------------- */

static void print_frame(const char *name, ZrisBytes frame) {
    printf("%-28s", name);
    for (size_t i = 0; i < frame.len; ++i) printf(" %02X", frame.data[i]);
    printf("\n");
    zris_free_bytes(frame);
}

static void print_request_frames(void) {
    printf("Request frames to write to an insole:\n");
    print_frame("battery request", zris_build_battery_request(1));
    print_frame("device info request (right)", zris_build_device_info_request_with_dest(2, ZRIS_DEVICE_RIGHT));
    print_frame("enable stream at 50 Hz", zris_build_enable_sensor_stream_request(3, ZRIS_DEFAULT_SAMPLE_RATE_HZ));
    printf("\n");
}

/* ---- Live sensor summary ------------------------------------------------------------ */

/* What the callbacks saw for one insole. Callbacks run on the kit's generator threads, so every
 * access goes through stats_lock. */
typedef struct InsoleStats {
    const char *device_id;
    unsigned samples;      /* pressure samples since the last summary */
    unsigned gaps;         /* sequence numbers that did not follow the previous one */
    int seen_any;
    uint32_t last_seq;
    long total_pressure;   /* sum of the channels of the latest sample */
    int32_t peak_pressure; /* highest channel since the last summary */
    float acc_g[3];        /* latest acceleration */
    int battery_pct;
    int voltage_mv;
} InsoleStats;

static InsoleStats insoles[] = {{.device_id = "left-insole"}, {.device_id = "right-insole"}};
enum { INSOLE_COUNT = sizeof insoles / sizeof insoles[0] };
static pthread_mutex_t stats_lock = PTHREAD_MUTEX_INITIALIZER;

static InsoleStats *stats_for(const char *device_id) {
    for (int i = 0; i < INSOLE_COUNT; ++i) {
        if (strcmp(insoles[i].device_id, device_id) == 0) return &insoles[i];
    }
    return NULL;
}

static void on_pressure(const char *device_id, const PressureSample *sample) {
    pthread_mutex_lock(&stats_lock);
    InsoleStats *stats = stats_for(device_id);
    if (stats != NULL) {
        if (stats->seen_any && sample->seq_num != stats->last_seq + 1) stats->gaps++;
        stats->seen_any = 1;
        stats->last_seq = sample->seq_num;
        stats->samples++;
        stats->total_pressure = 0;
        for (int i = 0; i < sample->pressure_count; ++i) {
            stats->total_pressure += sample->pressure[i];
            if (sample->pressure[i] > stats->peak_pressure) stats->peak_pressure = sample->pressure[i];
        }
    }
    pthread_mutex_unlock(&stats_lock);
}

static void on_imu(const char *device_id, const ImuSample *sample) {
    pthread_mutex_lock(&stats_lock);
    InsoleStats *stats = stats_for(device_id);
    if (stats != NULL) {
        stats->acc_g[0] = sample->acc_x_mg / 1000.0f;
        stats->acc_g[1] = sample->acc_y_mg / 1000.0f;
        stats->acc_g[2] = sample->acc_z_mg / 1000.0f;
    }
    pthread_mutex_unlock(&stats_lock);
}

static void on_battery(const char *device_id, const BatterySample *sample) {
    pthread_mutex_lock(&stats_lock);
    InsoleStats *stats = stats_for(device_id);
    if (stats != NULL) {
        stats->battery_pct = sample->battery_pct;
        stats->voltage_mv = sample->voltage_mv;
    }
    pthread_mutex_unlock(&stats_lock);
}

static void set_sensor_callbacks(int on) {
    zris_set_pressure_callback(on ? on_pressure : NULL);
    zris_set_imu_callback(on ? on_imu : NULL);
    zris_set_battery_callback(on ? on_battery : NULL);
}

static void sleep_one_second(void) {
    struct timespec second = {1, 0};
    while (nanosleep(&second, &second) != 0) {
    }
}

/* One line per insole, then the per-second counters start again. */
static void print_summary(int elapsed_s) {
    pthread_mutex_lock(&stats_lock);
    for (int i = 0; i < INSOLE_COUNT; ++i) {
        InsoleStats *s = &insoles[i];
        printf("%2ds  %-12s  %3u samples/s  gaps %u  pressure total %6ld peak %4d  "
               "acc (%5.2f, %5.2f, %5.2f) g  battery %d%% %d mV\n",
               elapsed_s, s->device_id, s->samples, s->gaps, s->total_pressure, s->peak_pressure, s->acc_g[0],
               s->acc_g[1], s->acc_g[2], s->battery_pct, s->voltage_mv);
        s->samples = 0;
        s->peak_pressure = 0;
    }
    pthread_mutex_unlock(&stats_lock);
}

static void watch_mock_insoles(int seconds) {
    printf("Synthetic stream from a left and a right insole (%d Hz):\n", ZRIS_DEFAULT_SAMPLE_RATE_HZ);
    set_sensor_callbacks(1);
    for (int i = 0; i < INSOLE_COUNT; ++i) zris_start_mock_stream(insoles[i].device_id);
    for (int elapsed = 1; elapsed <= seconds; ++elapsed) {
        sleep_one_second();
        print_summary(elapsed);
    }
    zris_stop_mock_stream();
    set_sensor_callbacks(0);
    printf("Stopped.\n\n");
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

/* Updates a simulated insole: the simulator plays the insole's answers for a 10240-byte
 * image while a real update of an image that size runs, about 8 seconds. */
static void demo_firmware_update(void) {
    static uint8_t image[10240];
    for (size_t i = 0; i < sizeof image; ++i) image[i] = (uint8_t)(i * 31u);
    zris_set_ble_write_callback(discard_ble_write);
    zris_set_dfu_progress_callback(draw_dfu_progress);
    printf("Firmware update of a simulated insole (%zu bytes):\n", sizeof image);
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
    zris_initialize_logging(2); /* warnings and errors only */
    print_request_frames();
    watch_mock_insoles(5);
    demo_firmware_update();
    return 0;
}
