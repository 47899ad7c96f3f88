"""The independent peer for StreamParser tests: responses built and encoded with Google's protobuf
runtime (from the schema the benchmarks also measure libprotobuf with, bench/insole.proto, compiled
by protoc at first use), framed by hand, and their expected JSON rendering made from the protobuf
JSON mapping plus the derived IMU values."""

import math
import os
import shutil
import struct
import subprocess
import tempfile

from google.protobuf import descriptor_pb2, descriptor_pool, json_format, message_factory

from frames import frame

SCHEMA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")


def _insole_resp_class():
    protoc = shutil.which("protoc")
    if protoc is None:
        raise RuntimeError("protoc not found: scripts/install-deps test installs protobuf-compiler")
    with tempfile.TemporaryDirectory() as scratch:
        descriptor_set = os.path.join(scratch, "insole.pb")
        subprocess.run([protoc, "-I", SCHEMA_DIR, "--descriptor_set_out=" + descriptor_set, "insole.proto"], check=True)
        with open(descriptor_set, "rb") as f:
            files = descriptor_pb2.FileDescriptorSet.FromString(f.read())
    pool = descriptor_pool.DescriptorPool()
    for file in files.file:
        pool.Add(file)
    return message_factory.GetMessageClass(pool.FindMessageTypeByName("zris_bench.InsoleResp"))


InsoleResp = _insole_resp_class()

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
