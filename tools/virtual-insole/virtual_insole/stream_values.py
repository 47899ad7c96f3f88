"""The sensor samples an insole streams: the synthetic values of the kit's mock sensor stream, one
message per tick, the first tick being 1, and with them each pressure channel's resistance, as the
standard configuration's raw pressure asks."""

import math

from .schema import InsoleResp

PRESSURE_CHANNELS = 48
ACC_SCALE = 0.48828125
GYRO_SCALE = 0.06103515625
ONE_G_COUNTS = 16384
# A channel's resistance falls as its load rises: from 220 kOhm at pressure 0 (about 1 N once
# calibrated) to 20 kOhm at the stream's top value of 1000 (about 25 N).
UNLOADED_OHMS = 220_000
OHMS_PER_PRESSURE_STEP = 200


def _int32(value):
    """Truncates toward zero and saturates, as the insole's conversion does."""
    if math.isnan(value):
        return 0
    return max(-(2**31), min(2**31 - 1, int(value)))


def sample_message(side, tick, period_ms):
    """The InsoleResp carrying sample `tick` of `side` (a sides.Side)."""
    message = InsoleResp()
    sample = message.sensor_data
    sample.device_id = side.device_id
    sample.timestamp_ms = (period_ms * tick) & 0xFFFFFFFF
    sample.seq_num = tick & 0xFFFFFFFF

    imu = sample.imu_data
    imu.acc_x = imu.raw_acc_x = _int32(math.sin(0.05 * tick) * 1000)
    imu.acc_y = imu.raw_acc_y = _int32(math.cos(0.05 * tick) * 1000)
    imu.acc_z = imu.raw_acc_z = ONE_G_COUNTS
    imu.acc_scale = ACC_SCALE
    imu.gyro_scale = GYRO_SCALE

    sample.pressure_data.pressure.extend(
        _int32((math.sin(0.2 * channel + 0.1 * tick + side.pressure_phase) + 1) * 500) for channel in range(PRESSURE_CHANNELS)
    )
    sample.pressure_data.raw_pressure.extend(UNLOADED_OHMS - OHMS_PER_PRESSURE_STEP * value for value in sample.pressure_data.pressure)
    u = 0.15 * tick + side.shear_phase
    sample.shear_data.shear_force_x.extend(_int32((math.sin(u + shift) + 1) * 200) for shift in (0.0, 0.5, 1.0))
    sample.shear_data.shear_force_y.extend(_int32((math.cos(u + shift) + 1) * 200) for shift in (0.0, 0.5, 1.0))

    sample.battery_data.battery_pct = side.battery_pct
    sample.battery_data.voltage_mv = side.voltage_mv
    return message
