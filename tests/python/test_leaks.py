"""100 000 calls of each family leave the traced Python memory flat, failing calls included."""

import gc
import tracemalloc

import pytest
import ro_zirazi_dor as zd
from conftest import device_event_frame

CALLS = 100_000
ALLOWED_GROWTH = 256 * 1024  # one leaked object per call would be several MiB

R48 = list(range(0, 480000, 10000))
EVENT = device_event_frame(7, 6)


def fails(call, *args, **kwargs):
    try:
        call(*args, **kwargs)
    except (TypeError, OverflowError, ValueError):
        return
    raise AssertionError("no exception")


BUILDERS = [
    lambda i: zd.build_battery_request(i),
    lambda i: zd.build_sensor_stream_config_request(i, imu_mode="Both", start_stream=False),
    lambda i: zd.build_set_factory_config_request(i, "SN", 2, "model", "mac", "key", dest_id=3),
    lambda i: fails(zd.build_battery_request, i, 256),
    lambda i: fails(zd.build_sensor_stream_config_request, i, pressure_mode="fast"),
]
CALIBRATION = [
    lambda i: zd.calibrate_pressure(R48, 2),
    lambda i: zd.derive_shear(R48, 3),
    lambda i: zd.parse_foot_side({0x4556: b"\x07", 0x5202: [3]}),
    lambda i: fails(zd.calibrate_pressure, [1, 2.5], 2),
]
FEEDING = [lambda i: zd.feed_received_data("leak", EVENT)]
REGISTRATION = [
    lambda i: zd.register_dfu_progress_callback(lambda device_id, progress: None),
    lambda i: zd.register_dfu_progress_callback(None),
]


def traced_growth(family):
    def run(calls):
        for i in range(calls):
            family[i % len(family)](i)

    run(1000)
    gc.collect()
    before = tracemalloc.get_traced_memory()[0]
    run(CALLS)
    gc.collect()
    return tracemalloc.get_traced_memory()[0] - before


@pytest.mark.parametrize("family", [BUILDERS, CALIBRATION, FEEDING, REGISTRATION],
                         ids=["builders", "calibration", "feeding", "registration"])
def test_memory_stays_flat(family):
    events = [0]

    def count(device_id, event):
        events[0] += 1

    zd.register_device_event_callback(count)
    tracemalloc.start()
    try:
        growth = traced_growth(family)
    finally:
        tracemalloc.stop()
        zd.register_device_event_callback(None)
        zd.register_dfu_progress_callback(None)
    assert growth < ALLOWED_GROWTH
    if family is FEEDING:
        assert events[0] == CALLS + 1000
