"""The samples of the kit's mock sensor stream, which the virtual insole streams as well, worked
out here on their own from the stream's definition: what a host that receives that stream must
see, whatever the kit's receive path makes of it."""

from __future__ import annotations

import math
from typing import NamedTuple, Tuple

import ro_zirazi_dor as zd

PERIOD_MS = 1000 // zd.DEFAULT_SAMPLE_RATE_HZ
ACC_SCALE = 0.48828125  # mg per count
ONE_G_COUNTS = 16384


class Sample(NamedTuple):
    """One sensor sample, as any face of the kit delivers it."""

    seq_num: int
    timestamp_ms: int
    pressure: Tuple[int, ...]
    shear_x: Tuple[int, ...]
    shear_y: Tuple[int, ...]
    acc_mg: Tuple[float, float, float]
    battery: Tuple[int, int, int]  # device_id, battery_pct, voltage_mv


class SideValues(NamedTuple):
    pressure_phase: float
    shear_phase: float
    battery_pct: int
    voltage_mv: int


SIDE_VALUES = {
    zd.DEVICE_LEFT: SideValues(0.0, 0.0, 95, 4100),
    zd.DEVICE_RIGHT: SideValues(0.5, 0.3, 91, 4070),
}


def _int32(value: float) -> int:
    """Truncates toward zero, as the stream's conversion does; its values stay far inside int32."""
    return math.trunc(value)


def expected_sample(side: int, seq_num: int) -> Sample:
    """Sample `seq_num` (the first is 1) of the insole of `side` (DEVICE_LEFT or DEVICE_RIGHT)."""
    values = SIDE_VALUES[side]
    u = 0.15 * seq_num + values.shear_phase
    acc_x = _int32(math.sin(0.05 * seq_num) * 1000)
    acc_y = _int32(math.cos(0.05 * seq_num) * 1000)
    return Sample(
        seq_num=seq_num,
        timestamp_ms=(PERIOD_MS * seq_num) & 0xFFFFFFFF,
        pressure=tuple(_int32((math.sin(0.2 * channel + 0.1 * seq_num + values.pressure_phase) + 1) * 500) for channel in range(zd.PRESSURE_CHANNELS)),
        shear_x=tuple(_int32((math.sin(u + shift) + 1) * 200) for shift in (0.0, 0.5, 1.0)),
        shear_y=tuple(_int32((math.cos(u + shift) + 1) * 200) for shift in (0.0, 0.5, 1.0)),
        # Counts of at most 16384 times 125/256 need few bits: exact in single precision too.
        acc_mg=(acc_x * ACC_SCALE, acc_y * ACC_SCALE, ONE_G_COUNTS * ACC_SCALE),
        battery=(side, values.battery_pct, values.voltage_mv),
    )
