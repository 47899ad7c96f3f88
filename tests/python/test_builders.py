"""Request builders: the same frames as the C builders, but for the timestamp."""

import ctypes
import time

import pytest
import ro_zirazi_dor as zd
from conftest import c_frame, read_varint, split_frame, top_level_fields, without_timestamp

u8, u32, c_bool = ctypes.c_uint8, ctypes.c_uint32, ctypes.c_bool

ADDRESSED = [
    "device_info_request",
    "battery_request",
    "runtime_info_request",
    "sensor_config_request",
    "device_status_request",
    "start_sensor_stream_request",
    "stop_sensor_stream_request",
]
WITH_RATE = ["enable_sensor_stream_request", "set_sensor_config_request"]

# (Python call, C builder, C arguments)
CASES = (
    [(lambda n=n: getattr(zd, "build_" + n)(1), "zris_build_" + n, (u32(1),)) for n in ADDRESSED]
    + [
        (lambda n=n: getattr(zd, "build_" + n)(msg_id=70000, dest_id=3), f"zris_build_{n}_with_dest", (u32(70000), u8(3)))
        for n in ADDRESSED
    ]
    + [(lambda n=n: getattr(zd, "build_" + n)(9, 100), "zris_build_" + n, (u32(9), u32(100))) for n in WITH_RATE]
    + [(lambda n=n: getattr(zd, "build_" + n)(9, 0), "zris_build_" + n, (u32(9), u32(0))) for n in WITH_RATE]
    + [
        (lambda n=n: getattr(zd, "build_" + n)(2**32 - 1, 2**32 - 1, 255), f"zris_build_{n}_with_dest", (u32(2**32 - 1), u32(2**32 - 1), u8(255)))
        for n in WITH_RATE
    ]
    + [
        # The defaults: dest 2, 50 Hz, raw pressure, calibrated shear and IMU, shear off, stream started.
        (lambda: zd.build_sensor_stream_config_request(1), "zris_build_sensor_stream_config_request",
         (u32(1), u8(2), u32(50), u8(1), u8(0), u8(0), c_bool(True), c_bool(False), c_bool(True), c_bool(True), c_bool(True))),
        (lambda: zd.build_sensor_stream_config_request(
            0, 3, 200, pressure_mode="BOTH", shear_mode="Raw", imu_mode="bOtH", pressure_enabled=False,
            shear_enabled=True, acc_enabled=False, gyro_enabled=False, start_stream=False),
         "zris_build_sensor_stream_config_request",
         (u32(0), u8(3), u32(200), u8(2), u8(1), u8(2), c_bool(False), c_bool(True), c_bool(False), c_bool(False), c_bool(False))),
        (lambda: zd.build_sensor_stream_config_request(5, imu_mode="Raw", pressure_mode="CALIBRATED"),
         "zris_build_sensor_stream_config_request",
         (u32(5), u8(2), u32(50), u8(0), u8(0), u8(1), c_bool(True), c_bool(False), c_bool(True), c_bool(True), c_bool(True))),
    ]
)


@pytest.mark.parametrize("python_call, c_name, c_args", CASES)
def test_builder_matches_the_c_builder_but_for_the_timestamp(clib, python_call, c_name, c_args):
    before = int(time.time() * 1000)
    frame = python_call()
    after = int(time.time() * 1000)
    assert type(frame) is bytes
    assert without_timestamp(frame) == without_timestamp(c_frame(clib, c_name, *c_args))
    _, payload = split_frame(frame)
    stamps = [raw for number, raw in top_level_fields(payload) if number == 2]
    assert len(stamps) == 1
    stamp, _ = read_varint(stamps[0], 1)
    assert before - 1 <= stamp <= after + 1


def payload_without_timestamp(frame):
    return without_timestamp(frame)[1]


def test_factory_config_builders():
    cases = [
        (zd.build_get_factory_config_request(1), "080178 01"),
        (zd.build_get_factory_config_request(1, dest_id=3), "080178 01"),
        (
            zd.build_set_factory_config_request(5, "SN1", 3, "M", "AA", "K"),
            "0805 8202 11 0a03534e31 1003 1a014d 22024141 3a014b",
        ),
        # Not validated: a negative side is written as the enum's ten-byte varint.
        (
            zd.build_set_factory_config_request(5, "", -(2**31), "", "", ""),
            "0805 8202 0b 10 80808080f8ffffffff01",
        ),
        # Empty strings and 0 are simply not written; the sub-message is still present.
        (zd.build_set_factory_config_request(msg_id=0, serial_number="", device_id=0, model_name="",
                                             mac_address="", factory_key="", dest_id=3), "8202 00"),
    ]
    for frame, expected in cases:
        assert payload_without_timestamp(frame).hex() == expected.replace(" ", "")
    assert split_frame(cases[1][0])[0][7] == 3
    assert split_frame(cases[0][0])[0][7] == 2
    long_text = zd.build_set_factory_config_request(1, "é" * 4, 2, "", "", "")
    assert "c3a9" * 4 in payload_without_timestamp(long_text).hex()


def test_a_frame_too_large_raises_the_framing_error():
    with pytest.raises(ValueError, match=r"^payload too large: \d+ > 16384$"):
        zd.build_set_factory_config_request(1, "x" * 20000, 2, "", "", "")
