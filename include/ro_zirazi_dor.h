/*
 * ro_zirazi_dor 0.4.0: host-side kit for a pair of instrumented insoles.
 *
 * The kit never owns the radio. Hand it every BLE notification an insole sends
 * (zris_did_receive_data) and write to the insole whatever bytes it gives you: the
 * frames the request builders return, and the frames a firmware update passes to
 * your BLE write callback.
 *
 * General rules
 * - A device id is a NUL-terminated UTF-8 string of your choosing, one per connected
 *   insole; ids are compared byte for byte. Functions without a result ignore a null or
 *   non-UTF-8 id.
 * - Status codes (int32_t): ZRIS_OK, or the code of the first failing check, in the
 *   order each function documents. On failure outputs are untouched.
 * - Memory the kit hands you (frames, device-info records) is released only with the
 *   kit's own free functions. Records and strings passed to callbacks belong to the kit
 *   and are valid only during the call: copy what you keep.
 * - Callbacks run on the thread that produced their data (your receive thread, a
 *   simulator thread or a firmware-update thread) with no kit lock held, so they may
 *   call back into the kit. A setter given NULL clears its slot.
 * - Every function may be called from any thread.
 * - Ending a thread inside the kit: a callback may end its thread (pthread_exit), and a
 *   thread may be cancelled where the kit writes a log line or sleeps. The entries not
 *   marked ZRIS_NOEXCEPT (zris_initialize_logging, zris_did_receive_data, zris_start_dfu,
 *   zris_start_mock_dfu) may run your callbacks or a cancellation point on your thread;
 *   the kit lets such a thread's unwinding pass, releases what it held, and stays usable
 *   for every other thread. No other exception ever leaves the kit.
 * - fork(): the kit's threads (simulators, firmware updates) do not exist in the child,
 *   and a lock one of your threads or the kit's held at the fork stays held there. A
 *   child of a process that has used the kit may only call exec or _exit; it must not
 *   call the kit.
 */
#ifndef RO_ZIRAZI_DOR_H
#define RO_ZIRAZI_DOR_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* A program that links the static library defines ZRIS_STATIC (the CMake target
 * ro_zirazi_dor::ro_zirazi_dor_static and `pkg-config --static` do it), and so does the static
 * library's own build: its functions then carry no export mark, and a host library that links them
 * does not hand them on. One that links the shared library defines nothing. */
#if defined(ZRIS_STATIC)
#define ZRIS_API
#elif defined(_WIN32) && defined(ZRIS_BUILDING_LIBRARY)
#define ZRIS_API __declspec(dllexport)
#elif defined(_WIN32)
#define ZRIS_API __declspec(dllimport)
#else
#define ZRIS_API __attribute__((visibility("default")))
#endif

/* Marks the entries that neither call back nor reach a cancellation point: nothing at all
 * leaves them, and a C++ caller sees that in their declarations. */
#ifdef __cplusplus
#define ZRIS_NOEXCEPT noexcept
#else
#define ZRIS_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZRIS_VERSION "0.4.0"

#define ZRIS_DEVICE_LEFT 2
#define ZRIS_DEVICE_RIGHT 3
#define ZRIS_PRESSURE_CHANNELS 48
#define ZRIS_SHEAR_CHANNELS 3
#define ZRIS_DEFAULT_SAMPLE_RATE_HZ 50

/* The insole's GATT service: write requests to TX, subscribe to notifications on RX. */
#define ZRIS_SERVICE_UUID "9c3f7e15-0001-ae21-bf63-0242ac130002"
#define ZRIS_TX_UUID "9c3f7e15-0002-ae21-bf63-0242ac130002"
#define ZRIS_RX_UUID "9c3f7e15-0003-ae21-bf63-0242ac130002"
/* The company ids under which an insole advertises its manufacturer data (the payload that
 * zris_parse_foot_side reads): the current one first, then the former one. */
#define ZRIS_COMPANY_ID_VELMARA 0x4556
#define ZRIS_COMPANY_ID_LEGACY 0x5202

#define ZRIS_OK 0
#define ZRIS_ERR_NULL (-1)    /* a required pointer is null (or a firmware image is empty) */
#define ZRIS_ERR_INVALID (-2) /* a side other than 2 or 3, or a device id that is not UTF-8 */
#define ZRIS_ERR_SHORT (-3)   /* an input or output buffer is shorter than required */

/* ---- Version and logging ------------------------------------------------------- */

/* Installs the console logger (once per process) and sets the threshold: 1 Error,
 * 2 Warn, 3 Info, 4 Debug, 5 Trace; any other value means Info. Nothing is printed
 * before the first call. Lines go to stdout as "[Rust][LEVEL][target] message".
 * Call again to change the level. Lines that find no memory to be built in are lost. */
ZRIS_API void zris_initialize_logging(uint8_t level);

/* ---- Request builders ---------------------------------------------------------- */

/* One complete frame to write to the insole. Owned by the caller until passed to
 * zris_free_bytes. A failed build (out of memory included) returns {NULL, 0}. */
typedef struct ZrisBytes {
    uint8_t *data;
    size_t len;
} ZrisBytes;

/* Each builder stamps the current Unix time in milliseconds into the request. msg_id is
 * yours and is not checked. dest_id selects the insole (2 left, 3 right) and is written
 * as given; builders without _with_dest address the left insole (2). */
ZRIS_API ZrisBytes zris_build_device_info_request(uint32_t msg_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_device_info_request_with_dest(uint32_t msg_id, uint8_t dest_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_runtime_info_request(uint32_t msg_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_runtime_info_request_with_dest(uint32_t msg_id, uint8_t dest_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_battery_request(uint32_t msg_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_battery_request_with_dest(uint32_t msg_id, uint8_t dest_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_sensor_config_request(uint32_t msg_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_sensor_config_request_with_dest(uint32_t msg_id, uint8_t dest_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_device_status_request(uint32_t msg_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_device_status_request_with_dest(uint32_t msg_id, uint8_t dest_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_start_sensor_stream_request(uint32_t msg_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_start_sensor_stream_request_with_dest(uint32_t msg_id, uint8_t dest_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_stop_sensor_stream_request(uint32_t msg_id) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_stop_sensor_stream_request_with_dest(uint32_t msg_id, uint8_t dest_id) ZRIS_NOEXCEPT;

/* The standard configuration at sample_rate_hz: calibrated IMU with both sensors, raw
 * pressure, shear off; a rate of 0 unsubscribes everything. */
ZRIS_API ZrisBytes zris_build_set_sensor_config_request(uint32_t msg_id, uint32_t sample_rate_hz) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_set_sensor_config_request_with_dest(uint32_t msg_id, uint32_t sample_rate_hz,
                                                                  uint8_t dest_id) ZRIS_NOEXCEPT;
/* The standard configuration plus a stream start (or a stop when the rate is 0). */
ZRIS_API ZrisBytes zris_build_enable_sensor_stream_request(uint32_t msg_id, uint32_t sample_rate_hz) ZRIS_NOEXCEPT;
ZRIS_API ZrisBytes zris_build_enable_sensor_stream_request_with_dest(uint32_t msg_id, uint32_t sample_rate_hz,
                                                                     uint8_t dest_id) ZRIS_NOEXCEPT;
/* A custom configuration. Modes: 0 calibrated, 1 raw, 2 both; a mode of 3 or more
 * builds nothing ({NULL, 0}). start_stream false adds no stream command at all. */
ZRIS_API ZrisBytes zris_build_sensor_stream_config_request(uint32_t msg_id, uint8_t dest_id,
                                                           uint32_t sample_rate_hz, uint8_t pressure_mode,
                                                           uint8_t shear_mode, uint8_t imu_mode,
                                                           bool pressure_enabled, bool shear_enabled,
                                                           bool acc_enabled, bool gyro_enabled,
                                                           bool start_stream) ZRIS_NOEXCEPT;

/* Releases a frame from a builder. {NULL, 0} is ignored. */
ZRIS_API void zris_free_bytes(ZrisBytes bytes) ZRIS_NOEXCEPT;

/* ---- Receive path and callbacks -------------------------------------------------- */

/* One sensor sample's pressure channels, channel = index. The standard configuration asks
 * the insole for raw values: `raw_pressure` holds each channel's resistance in ohms, which
 * zris_calibrate_pressure turns into loads in newtons. `pressure` holds the insole's own
 * calibrated values, in the insole's units, when it sends them (pressure mode calibrated or
 * both); if it sent none, it holds the raw ones. Entries past the counts are 0. */
typedef struct PressureSample {
    uint32_t seq_num;
    uint32_t timestamp_ms;
    uint8_t pressure_count; /* at most 48 */
    uint8_t raw_count;      /* at most 48 */
    int32_t pressure[ZRIS_PRESSURE_CHANNELS];
    int32_t raw_pressure[ZRIS_PRESSURE_CHANNELS];
} PressureSample;

/* The insole's own calibrated shear per sensor, in the insole's units; missing values are 0.
 * zris_derive_shear gives forces in newtons from the resistances of a PressureSample. */
typedef struct ShearSample {
    uint32_t seq_num;
    uint32_t timestamp_ms;
    int32_t shear_x[ZRIS_SHEAR_CHANNELS];
    int32_t shear_y[ZRIS_SHEAR_CHANNELS];
} ShearSample;

/* IMU readings. The int16 fields are clamped; the float fields are unclamped and
 * scaled: acceleration in milli-g (raw value when the calibrated one is 0), rotation in
 * degrees per second. Scales of 0 from the insole are replaced by the defaults
 * 0.48828125 mg and 0.06103515625 dps per count. */
typedef struct ImuSample {
    uint8_t device_id;
    uint32_t timestamp_ms;
    int16_t acc_x, acc_y, acc_z;
    int16_t gyro_x, gyro_y, gyro_z;
    int32_t raw_acc_x, raw_acc_y, raw_acc_z;
    int32_t raw_gyro_x, raw_gyro_y, raw_gyro_z;
    float acc_scale;
    float gyro_scale;
    float acc_x_mg, acc_y_mg, acc_z_mg;
    float gyro_x_dps, gyro_y_dps, gyro_z_dps;
} ImuSample;

/* Battery state, from a sensor sample (device_id of the sample) or from an answer to a
 * battery request (device_id 2). status: 0 none, 1 charging, 2 full, 3 fault. */
typedef struct BatterySample {
    uint8_t device_id;
    uint8_t battery_pct;
    uint16_t voltage_mv;
    uint8_t status;
} BatterySample;

/* event_type: 1 manual power-off, 2 low-battery power-off, 3 timeout power-off,
 * 4 charging connected, 5 charging disconnected, 6 wear on, 7 wear off,
 * 8 calibration success, 9 calibration failed (other numbers pass through). */
typedef struct DeviceEventSample {
    uint32_t timestamp_ms;
    uint32_t event_type;
} DeviceEventSample;

/* Device information; every string is non-null and NUL-terminated. */
typedef struct DeviceInfoRecord {
    uint8_t device_id;
    char *serial_number;
    uint32_t product_id;
    char *model_name;
    char *fw_version;
    char *hw_version;
    char *git_commit;
    char *mac;
} DeviceInfoRecord;

/* Firmware-update progress states. */
#define ZRIS_DFU_LOADING 0
#define ZRIS_DFU_CHECKSUM 1
#define ZRIS_DFU_HANDSHAKE 2
#define ZRIS_DFU_UPLOADING 3
#define ZRIS_DFU_VERIFYING 4
#define ZRIS_DFU_REBOOTING 5
#define ZRIS_DFU_COMPLETED 6
#define ZRIS_DFU_FAILED 7
#define ZRIS_DFU_ABORTED 8

/* One firmware-update progress report. speed_kbps (KiB/s) and eta_secs are non-zero
 * only while uploading. */
typedef struct DfuProgress {
    int32_t state;
    double percentage;
    double speed_kbps;
    double eta_secs;
    const char *message;
} DfuProgress;

typedef void (*ZrisPressureCallback)(const char *device_id, const PressureSample *sample);
typedef void (*ZrisShearCallback)(const char *device_id, const ShearSample *sample);
typedef void (*ZrisImuCallback)(const char *device_id, const ImuSample *sample);
typedef void (*ZrisBatteryCallback)(const char *device_id, const BatterySample *sample);
typedef void (*ZrisDeviceInfoCallback)(const char *device_id, const DeviceInfoRecord *info);
typedef void (*ZrisDeviceEventCallback)(const char *device_id, const DeviceEventSample *event);
typedef void (*ZrisDfuProgressCallback)(const char *device_id, const DfuProgress *progress);
/* Write these bytes to that insole over BLE. */
typedef void (*ZrisBleWriteCallback)(const char *device_id, const uint8_t *data, size_t len);

/* Feeds one notification. Frames may be split or merged across calls in any way.
 * Decoded messages reach the callbacks on this thread before the call returns, in
 * stream order: device info, device event, then per sensor sample pressure, shear,
 * IMU, battery; then a battery answer. A device's frames arrive in order only if one
 * thread at a time feeds that device. Ignored when device_id is null or not UTF-8, or
 * data is null with len > 0. Undecodable frames are logged, never reported; out of
 * memory, the notification's messages may be lost. */
ZRIS_API void zris_did_receive_data(const char *device_id, const uint8_t *data, size_t len);

/* Discards the device's partial frame. Sequence tracking and updates are unaffected. */
ZRIS_API void zris_on_device_disconnected(const char *device_id) ZRIS_NOEXCEPT;
/* Accepted for symmetry with the BLE life cycle; they do nothing. */
ZRIS_API void zris_on_device_ready(const char *device_id) ZRIS_NOEXCEPT;
ZRIS_API void zris_set_ble_mtu(const char *device_id, uint16_t mtu) ZRIS_NOEXCEPT;

/* Each setter replaces its slot; NULL clears it. A callback is not called for samples
 * whose slot is empty, and no record is built for them. */
ZRIS_API void zris_set_pressure_callback(ZrisPressureCallback callback) ZRIS_NOEXCEPT;
ZRIS_API void zris_set_shear_callback(ZrisShearCallback callback) ZRIS_NOEXCEPT;
ZRIS_API void zris_set_imu_callback(ZrisImuCallback callback) ZRIS_NOEXCEPT;
ZRIS_API void zris_set_battery_callback(ZrisBatteryCallback callback) ZRIS_NOEXCEPT;
/* Not called when a string of the device information holds a NUL byte. */
ZRIS_API void zris_set_device_info_callback(ZrisDeviceInfoCallback callback) ZRIS_NOEXCEPT;
ZRIS_API void zris_set_device_event_callback(ZrisDeviceEventCallback callback) ZRIS_NOEXCEPT;
/* Called on firmware-update threads, possibly from several updates at once. */
ZRIS_API void zris_set_dfu_progress_callback(ZrisDfuProgressCallback callback) ZRIS_NOEXCEPT;
/* Used only by firmware updates, on their threads; without it an update fails. */
ZRIS_API void zris_set_ble_write_callback(ZrisBleWriteCallback callback) ZRIS_NOEXCEPT;

/* ---- Device info ----------------------------------------------------------------- */

/* A placeholder record that does not ask the insole: device_id 2, serial number
 * "<device_id>-SERIAL" ("UNKNOWN-SERIAL" for a non-UTF-8 id), other strings empty.
 * NULL for a null id. Release it with zris_free_device_info. */
ZRIS_API DeviceInfoRecord *zris_get_device_info(const char *device_id) ZRIS_NOEXCEPT;
/* Releases a record from zris_get_device_info. NULL is ignored. Never pass the record
 * of a device-info callback: the kit frees that one itself. */
ZRIS_API void zris_free_device_info(DeviceInfoRecord *info) ZRIS_NOEXCEPT;

/* ---- Calibration and foot side ----------------------------------------------------- */

/* Three shear forces of one shear sensor, in newtons. */
typedef struct ShearForce {
    double force_x;
    double force_y;
    double normal_force;
} ShearForce;

/* Converts resistances (ohms, one per channel: a PressureSample's raw_pressure) into loads
 * in newtons, rounded to 1 mN, with the calibration of the side device_id (ZRIS_DEVICE_LEFT
 * or ZRIS_DEVICE_RIGHT, as zris_parse_foot_side read it from the insole's advertising).
 * Needs at least 48 resistances and room for 48 loads; writes exactly 48. Checks, in
 * order: ZRIS_ERR_NULL, then ZRIS_ERR_SHORT, then ZRIS_ERR_INVALID for a side other
 * than 2 or 3. */
ZRIS_API int32_t zris_calibrate_pressure(const int32_t *resistances, size_t resistance_count, uint8_t device_id,
                                         double *out, size_t out_capacity) ZRIS_NOEXCEPT;

/* Derives the three shear sensors' forces in newtons from at least 48 resistances in ohms
 * (raw_pressure) and the side, as zris_calibrate_pressure takes them. out_capacity
 * counts records; exactly 3 are written. Status codes as for zris_calibrate_pressure. */
ZRIS_API int32_t zris_derive_shear(const int32_t *resistances, size_t resistance_count, uint8_t device_id,
                                   ShearForce *out, size_t out_capacity) ZRIS_NOEXCEPT;

/* The side from the manufacturer payload of an insole's advertisement (the bytes after
 * the company id): 3 right when the first byte is 3, else 2 left; 0 for NULL or empty. */
ZRIS_API uint8_t zris_parse_foot_side(const uint8_t *payload, size_t len) ZRIS_NOEXCEPT;

/* ---- Firmware update --------------------------------------------------------------- */

/* Copies the image and updates the insole on a thread of its own; returns at once.
 * Commands go out through the BLE write callback, the insole's answers come in through
 * zris_did_receive_data, and progress goes to the DFU progress callback, ending in
 * exactly one of completed, failed or aborted (also when no thread or memory was left
 * to start). Returns ZRIS_ERR_NULL for a null pointer or an empty image, then
 * ZRIS_ERR_INVALID for a non-UTF-8 id, else ZRIS_OK. */
ZRIS_API int32_t zris_start_dfu(const char *device_id, const uint8_t *firmware, size_t len);

/* Ends the device's running update as if the insole had aborted it; sends nothing.
 * Returns ZRIS_ERR_NULL for a null id, ZRIS_ERR_INVALID for a non-UTF-8 id, else
 * ZRIS_OK, whether or not an update was running. */
ZRIS_API int32_t zris_abort_dfu(const char *device_id) ZRIS_NOEXCEPT;

/* ---- Simulators ------------------------------------------------------------------- */

/* Plays the insole's side of a running (or about to start) update for this device on a
 * thread of its own, as if for a 10240-byte image; returns at once. Gives up with an
 * error log line when no update registers within about 2 seconds, or when no thread
 * can be started. Returns ZRIS_ERR_NULL for a null id, ZRIS_ERR_INVALID for a
 * non-UTF-8 id, else ZRIS_OK. */
ZRIS_API int32_t zris_start_mock_dfu(const char *device_id);

/* Feeds a synthetic 50 Hz sensor stream for this device through zris_did_receive_data
 * on a thread of its own. Ids containing "right" in any letter case, and the ids "1"
 * and "3", play a right insole; others a left one. Starting a running id again does
 * nothing; invalid ids are ignored. */
ZRIS_API void zris_start_mock_stream(const char *device_id) ZRIS_NOEXCEPT;
/* Stops every synthetic stream; each delivers at most one more sample. */
ZRIS_API void zris_stop_mock_stream(void) ZRIS_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* RO_ZIRAZI_DOR_H */
