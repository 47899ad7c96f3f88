/* A small C host written against the installed header: it builds a request frame, calibrates
 * a sample (and has a bad side refused), and waits for the first pressure sample of the
 * synthetic stream, which arrives on a thread of the kit's. Exits 0 when all of that works. */
#define _POSIX_C_SOURCE 200809L

#include <stdatomic.h>
#include <stdio.h>
#include <time.h>

#include <ro_zirazi_dor.h>

static atomic_int pressure_samples;

static void on_pressure(const char *device_id, const PressureSample *sample) {
    (void)device_id;
    (void)sample;
    atomic_fetch_add(&pressure_samples, 1);
}

static int request_frame_builds(void) {
    ZrisBytes frame = zris_build_battery_request(1);
    int ok = frame.data != NULL && frame.len > 13 && frame.data[0] == 'V';
    zris_free_bytes(frame);
    return ok;
}

static int calibration_answers(void) {
    int32_t resistances[ZRIS_PRESSURE_CHANNELS];
    double loads[ZRIS_PRESSURE_CHANNELS];
    for (int i = 0; i < ZRIS_PRESSURE_CHANNELS; ++i) resistances[i] = 20000;
    return zris_calibrate_pressure(resistances, ZRIS_PRESSURE_CHANNELS, ZRIS_DEVICE_LEFT, loads,
                                   ZRIS_PRESSURE_CHANNELS) == ZRIS_OK &&
           zris_calibrate_pressure(resistances, ZRIS_PRESSURE_CHANNELS, 7, loads, ZRIS_PRESSURE_CHANNELS) ==
               ZRIS_ERR_INVALID;
}

/* Waits up to five seconds for a sample of a stream that plays 50 per second. */
static int mock_stream_delivers(void) {
    zris_set_pressure_callback(on_pressure);
    zris_start_mock_stream("consumer-left");
    struct timespec pause = {0, 10 * 1000 * 1000};
    for (int waited = 0; waited < 500 && atomic_load(&pressure_samples) == 0; ++waited) nanosleep(&pause, NULL);
    zris_stop_mock_stream();
    return atomic_load(&pressure_samples) > 0;
}

static int check(int passed, const char *failure) {
    if (!passed) fprintf(stderr, "%s\n", failure);
    return passed;
}

int main(void) {
    int ok = check(request_frame_builds(), "no battery request frame") &
             check(calibration_answers(), "calibration did not answer as documented") &
             check(mock_stream_delivers(), "no pressure sample from the synthetic stream");
    if (ok) printf("C consumer: kit %s works\n", ZRIS_VERSION);
    return ok ? 0 : 1;
}
