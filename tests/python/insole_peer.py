"""The independent peer for StreamParser tests: responses built and encoded with Google's protobuf
runtime (from the schema the benchmarks also measure libprotobuf with, bench/insole.proto, compiled
by protoc at first use; the virtual insole loads it), framed by hand, and their expected JSON
rendering made from the protobuf JSON mapping plus the derived IMU values."""

import math
import struct

from google.protobuf import json_format

from frames import frame
from virtual_insole.schema import InsoleResp

DEFAULT_ACC_SCALE = 0.48828125
DEFAULT_GYRO_SCALE = 0.06103515625


def frame_of(message, good_crc=True):
    return frame(message.SerializeToString(), good_crc)


def _f32(value):
    """Rounds to single precision, as the insole's float arithmetic does."""
    try:
        return struct.unpack("<f", struct.pack("<f", value))[0]
    except OverflowError:
        return math.copysign(math.inf, value)


def _derived_imu(imu):
    acc_scale = imu.acc_scale if imu.acc_scale != 0.0 else DEFAULT_ACC_SCALE
    gyro_scale = imu.gyro_scale if imu.gyro_scale != 0.0 else DEFAULT_GYRO_SCALE
    values = {}
    for axis in "xyz":
        calibrated = getattr(imu, "acc_" + axis)
        counts = calibrated if calibrated != 0 else getattr(imu, "raw_acc_" + axis)
        acc = _f32(_f32(counts) * acc_scale)
        gyro = _f32(_f32(getattr(imu, "gyro_" + axis)) * gyro_scale)
        if math.isfinite(acc):
            values["acc%sMg" % axis.upper()] = values["acc_%s_mg" % axis] = acc
        if math.isfinite(gyro):
            values["gyro%sDps" % axis.upper()] = values["gyro_%s_dps" % axis] = gyro
    return values


def expected_json(message, legacy_pressure_fallback=True):
    """What StreamParser should render for `message`, as json.loads would give it back."""
    rendered = json_format.MessageToDict(message)
    if not message.HasField("sensor_data"):
        return rendered
    sensor, sample = message.sensor_data, rendered["sensorData"]
    if sensor.HasField("imu_data"):
        imu, imu_json = sensor.imu_data, sample["imuData"]
        # The JSON mapping rounds floats to their shortest single-precision text; the kit writes
        # the exact widened double, and null for a non-finite value.
        for field, key in (("acc_scale", "accScale"), ("gyro_scale", "gyroScale")):
            value = getattr(imu, field)
            imu_json.pop(key, None)
            if value != 0.0:
                imu_json[key] = value if math.isfinite(value) else None
        imu_json.update(_derived_imu(imu))
    pressure = sensor.pressure_data
    if legacy_pressure_fallback and sensor.HasField("pressure_data") and not pressure.pressure and pressure.raw_pressure:
        sample["pressureData"]["pressure"] = list(pressure.raw_pressure)
    return rendered
