"""Argument conversion: each parameter kind with wrong types, out-of-range values and the
boundary values that pass."""

import inspect

import pytest
import ro_zirazi_dor as zd

RANGE = "out of range integral type conversion attempted"
STR_TO_VEC = "Can't extract `str` to `Vec`"
R48 = [10000] * 48


class Index:
    """An integer-like object that is not an int."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


# A numpy bool scalar as the module sees it: a type named bool_ from the numpy module.
NumpyBool = type("bool_", (), {"__module__": "numpy", "__bool__": lambda self: True})

battery = zd.build_battery_request
rate = zd.build_set_sensor_config_request
config = zd.build_sensor_stream_config_request
factory = zd.build_set_factory_config_request
foot = zd.parse_foot_side


def prefixed(name, text=""):
    return f"argument '{name}': {text}"


# (call, expected exception or None, expected text: exact, or a prefix ending in ": ")
CASES = [
    # msg_id / sample_rate_hz: unsigned 32-bit
    (lambda: battery(0), None, None),
    (lambda: battery(2**32 - 1), None, None),
    (lambda: battery(Index(7)), None, None),
    (lambda: battery(2**32), OverflowError, RANGE),
    (lambda: battery(-1), OverflowError, None),  # the interpreter's own text
    (lambda: battery(2**64), OverflowError, None),
    (lambda: battery(1.0), TypeError, prefixed("msg_id")),
    (lambda: battery("1"), TypeError, prefixed("msg_id")),
    (lambda: rate(1, 2**32 - 1), None, None),
    (lambda: rate(1, 2**32), OverflowError, RANGE),
    (lambda: rate(1, -5), OverflowError, None),
    (lambda: rate(1, None), TypeError, prefixed("sample_rate_hz")),
    # dest_id: 0 to 255, our text on both sides and far beyond
    (lambda: battery(1, 0), None, None),
    (lambda: battery(1, 255), None, None),
    (lambda: battery(1, 256), OverflowError, RANGE),
    (lambda: battery(1, -1), OverflowError, RANGE),
    (lambda: battery(1, 2**80), OverflowError, RANGE),
    (lambda: battery(1, dest_id=2.0), TypeError, prefixed("dest_id")),
    # the side of calibration: 0 to 255, then 2 or 3
    (lambda: zd.calibrate_pressure([], 256), OverflowError, RANGE),
    (lambda: zd.calibrate_pressure([], "2"), TypeError, prefixed("device_id")),
    (lambda: zd.calibrate_pressure([1], 1), ValueError, "device_id must be DEVICE_LEFT or DEVICE_RIGHT"),
    (lambda: zd.calibrate_pressure([1], 4), ValueError, "device_id must be DEVICE_LEFT or DEVICE_RIGHT"),
    (lambda: zd.derive_shear(R48, 0), ValueError, "expected 48 resistance values and a valid device_id"),
    (lambda: zd.derive_shear(R48[:47], 2), ValueError, "expected 48 resistance values and a valid device_id"),
    (lambda: zd.derive_shear(R48, 256), OverflowError, RANGE),
    # the device id of a factory configuration: signed 32-bit
    (lambda: factory(1, "", -(2**31), "", "", ""), None, None),
    (lambda: factory(1, "", 2**31 - 1, "", "", ""), None, None),
    (lambda: factory(1, "", 2**31, "", "", ""), OverflowError, RANGE),
    (lambda: factory(1, "", -(2**31) - 1, "", "", ""), OverflowError, RANGE),
    (lambda: factory(1, "", "3", "", "", ""), TypeError, prefixed("device_id")),
    # text parameters
    (lambda: factory(1, b"SN", 2, "", "", ""), TypeError, prefixed("serial_number")),
    (lambda: factory(1, "", 2, "", "", None), TypeError, prefixed("factory_key")),
    (lambda: config(1, imu_mode=1), TypeError, prefixed("imu_mode")),
    # modes: ASCII case is free, blanks are not; examined imu, pressure, shear
    (lambda: config(1, imu_mode="fast"), ValueError,
     "invalid imu mode \"fast\"; expected 'calibrated', 'raw', or 'both'"),
    (lambda: config(1, shear_mode=" raw"), ValueError,
     "invalid shear mode \" raw\"; expected 'calibrated', 'raw', or 'both'"),
    (lambda: config(1, pressure_mode='a"b\\c\n'), ValueError,
     "invalid pressure mode \"a\\\"b\\\\c\\n\"; expected 'calibrated', 'raw', or 'both'"),
    (lambda: config(1, pressure_mode="x", shear_mode="y", imu_mode="z"), ValueError,
     "invalid imu mode \"z\"; expected 'calibrated', 'raw', or 'both'"),
    # a wrong type anywhere wins over an invalid mode: every argument converts first
    (lambda: config(1, imu_mode="z", start_stream=0), TypeError, prefixed("start_stream")),
    # switches: bool, or numpy's bool; never an int
    (lambda: config(1, start_stream=1), TypeError, prefixed("start_stream")),
    (lambda: config(1, shear_enabled=None), TypeError, prefixed("shear_enabled")),
    (lambda: config(1, acc_enabled=NumpyBool()), None, None),
    # resistances: a sequence (not a str) of signed 32-bit ints
    (lambda: zd.calibrate_pressure([-(2**31), 2**31 - 1], 2), None, None),
    (lambda: zd.calibrate_pressure((1, 2), 2), None, None),
    (lambda: zd.calibrate_pressure(b"\x01\x02", 2), None, None),
    (lambda: zd.calibrate_pressure([2**31], 2), OverflowError, RANGE),
    (lambda: zd.calibrate_pressure([1, 2.0], 2), TypeError, prefixed("resistances")),
    (lambda: zd.calibrate_pressure("12", 2), TypeError, prefixed("resistances", STR_TO_VEC)),
    (lambda: zd.calibrate_pressure(12, 2), TypeError, prefixed("resistances")),
    # manufacturer data: a dict of 16-bit company ids to byte sequences
    (lambda: foot({0: b"", 65535: bytearray(b"\x03"), 1: [0, 255], 2: (1,)}), None, None),
    (lambda: foot({70000: b"\x03", 0x4556: b"\x03"}), OverflowError, RANGE),
    (lambda: foot({-1: b"\x03"}), OverflowError, RANGE),
    (lambda: foot({"a": b"\x03"}), TypeError, prefixed("manufacturer_data")),
    (lambda: foot({1: "\x03"}), TypeError, prefixed("manufacturer_data", STR_TO_VEC)),
    (lambda: foot({1: [0, 1, 256]}), OverflowError, RANGE),
    (lambda: foot({1: [-1]}), OverflowError, RANGE),
    (lambda: foot({1: 3}), TypeError, prefixed("manufacturer_data")),
    (lambda: foot([(0x4556, b"\x03")]), TypeError, prefixed("manufacturer_data")),
    # device ids and firmware images (each call fails before anything starts)
    (lambda: zd.start_dfu("conv", "abc"), TypeError, prefixed("firmware", STR_TO_VEC)),
    (lambda: zd.start_dfu("conv", [0, 1, 256]), OverflowError, RANGE),
    (lambda: zd.start_dfu("conv", 3), TypeError, prefixed("firmware")),
    (lambda: zd.start_dfu(5, b"\x01"), TypeError, prefixed("device_id")),
    (lambda: zd.start_mock_dfu(None), TypeError, prefixed("device_id")),
    (lambda: zd.abort_dfu(b"conv"), TypeError, prefixed("device_id")),
    (lambda: zd.abort_dfu("no update runs for this id"), None, None),
    # binding by the interpreter's rules
    (lambda: battery(), TypeError, None),
    (lambda: battery(1, msg_id=1), TypeError, None),
    (lambda: battery(1, destination=2), TypeError, None),
    (lambda: battery(1, 2, 3), TypeError, None),
    (lambda: zd.calibrate_pressure(device_id=2, resistances=[1]), None, None),
]


@pytest.mark.parametrize(
    "call, exception, text", CASES, ids=[inspect.getsource(case[0]).strip()[:70] for case in CASES]
)
def test_conversion(call, exception, text):
    if exception is None:
        call()
        return
    with pytest.raises(exception) as raised:
        call()
    assert type(raised.value) is exception
    if text is not None and text.endswith(": "):
        assert str(raised.value).startswith(text) and len(str(raised.value)) > len(text)
    elif text is not None:
        assert str(raised.value) == text


def test_numpy_bool_and_int_like_values_build_what_their_plain_values_build():
    from conftest import without_timestamp

    assert without_timestamp(config(1, acc_enabled=NumpyBool())) == without_timestamp(config(1, acc_enabled=True))
    assert without_timestamp(battery(Index(9), Index(3))) == without_timestamp(battery(9, 3))
