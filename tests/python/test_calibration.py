"""Calibration, shear and foot side: the C face's results bit for bit, and known values."""

import ctypes
import random
import struct

import pytest
import ro_zirazi_dor as zd

LEFT, RIGHT = 2, 3


def c_calibrate(lib, resistances, side):
    values = (ctypes.c_int32 * len(resistances))(*resistances)
    out = (ctypes.c_double * 48)()
    assert lib.zris_calibrate_pressure(values, len(resistances), ctypes.c_uint8(side), out, 48) == 0
    return list(out)


def c_shear(lib, resistances, side):
    values = (ctypes.c_int32 * len(resistances))(*resistances)
    out = (ctypes.c_double * 9)()
    assert lib.zris_derive_shear(values, len(resistances), ctypes.c_uint8(side), out, 3) == 0
    return [tuple(out[i : i + 3]) for i in range(0, 9, 3)]


def bits(values):
    return [struct.pack("<d", value) for value in values]


def resistance_sets():
    rng = random.Random(7)
    edges = [-3, 0, 1, 2, 999, 1000, 10000, 20000, 100000, 500000, 999999, 1000000, 2**31 - 1, -(2**31)]
    sets = [[rng.choice(edges) for _ in range(48)] for _ in range(4)]
    sets += [[rng.randint(-1000, 1200000) for _ in range(48)] for _ in range(16)]
    return sets


def test_calibration_and_shear_equal_the_c_face_bit_for_bit(clib):
    for resistances in resistance_sets():
        for side in (LEFT, RIGHT):
            loads = zd.calibrate_pressure(resistances, side)
            assert all(type(load) is float for load in loads)
            assert bits(loads) == bits(c_calibrate(clib, resistances, side))
            forces = zd.derive_shear(resistances, side)
            assert bits(sum(forces, ())) == bits(sum(c_shear(clib, resistances, side), ()))


def test_known_loads():
    # channel 0 is on the standard curves, channel 5 and 12 on the shear-element curve
    cases = [
        ([10000] * 6, [52.91, 52.91, 52.91, 52.91, 52.91, 340.268]),
        ([100000] * 6, [4.265] * 5 + [0.044]),
        ([500000, 999999, 1000000, 0, -3], [0.005, 0.0, 0.0, 0.0, 0.0]),
        ([20000] * 13, [24.979] * 5 + [38.563, 38.563] + [24.979] * 5 + [38.563]),
        ([], []),
    ]
    for resistances, expected in cases:
        assert zd.calibrate_pressure(resistances, LEFT) == expected
        assert zd.calibrate_pressure(resistances, RIGHT) == expected


def test_known_shear():
    uniform = [(0.0, 0.0, 6805.36)] * 3
    only_37 = [0] * 48
    only_37[37] = 10000
    zero = (0.0, 0.0, 0.0)
    assert zd.derive_shear([10000] * 48, LEFT) == uniform
    assert zd.derive_shear([10000] * 48 + [1, 2], RIGHT) == uniform
    assert zd.derive_shear(only_37, LEFT) == [(2552.0099999999998, 2552.0099999999998, 1701.34), zero, zero]
    assert zd.derive_shear(only_37, RIGHT) == [zero, (-2552.0099999999998, 2552.0099999999998, 1701.34), zero]
    forces = zd.derive_shear(tuple(only_37), RIGHT)
    assert type(forces) is list and all(type(f) is tuple and len(f) == 3 for f in forces)


VELMARA, LEGACY = 0x4556, 0x5202


@pytest.mark.parametrize(
    "manufacturer_data, side",
    [
        ({VELMARA: b"\x03"}, 3),
        ({VELMARA: b"\x01\xff"}, 2),
        ({VELMARA: [2]}, 2),
        ({VELMARA: b"\x00"}, None),
        ({VELMARA: b"\x04"}, None),
        ({VELMARA: b"\x07", LEGACY: b"\x03"}, 3),
        ({VELMARA: b"\x02", LEGACY: b"\x03"}, 2),
        ({VELMARA: b"", LEGACY: bytearray(b"\x01")}, 2),
        ({LEGACY: (3, 0)}, 3),
        ({VELMARA: b"", LEGACY: b""}, None),
        ({}, None),
        ({0x1234: b"\x03"}, None),
    ],
)
def test_foot_side(manufacturer_data, side):
    assert zd.parse_foot_side(manufacturer_data) == side
