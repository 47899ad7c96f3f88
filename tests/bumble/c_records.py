"""What the kit's C callbacks deliver, through the C face of the module the tests import."""

import ctypes

import ro_zirazi_dor as zd


class PressureSample(ctypes.Structure):
    _fields_ = [
        ("seq_num", ctypes.c_uint32),
        ("timestamp_ms", ctypes.c_uint32),
        ("pressure_count", ctypes.c_uint8),
        ("raw_count", ctypes.c_uint8),
        ("pressure", ctypes.c_int32 * 48),
        ("raw_pressure", ctypes.c_int32 * 48),
    ]


class ImuSample(ctypes.Structure):
    _fields_ = (
        [("device_id", ctypes.c_uint8), ("timestamp_ms", ctypes.c_uint32)]
        + [(name, ctypes.c_int16) for name in ("acc_x", "acc_y", "acc_z", "gyro_x", "gyro_y", "gyro_z")]
        + [(name, ctypes.c_int32) for name in ("raw_acc_x", "raw_acc_y", "raw_acc_z", "raw_gyro_x", "raw_gyro_y", "raw_gyro_z")]
        + [(name, ctypes.c_float) for name in ("acc_scale", "gyro_scale", "acc_x_mg", "acc_y_mg", "acc_z_mg", "gyro_x_dps", "gyro_y_dps", "gyro_z_dps")]
    )


class BatterySample(ctypes.Structure):
    _fields_ = [("device_id", ctypes.c_uint8), ("battery_pct", ctypes.c_uint8), ("voltage_mv", ctypes.c_uint16), ("status", ctypes.c_uint8)]


class CRecords:
    """What the kit's C callbacks deliver, per device id, while registered (a context manager)."""

    def __init__(self):
        self.lib = ctypes.CDLL(zd.__file__)
        self.pressure, self.imu, self.battery = {}, {}, {}
        self._callbacks = [
            self._register("zris_set_pressure_callback", PressureSample, self.pressure, self._pressure_record),
            self._register("zris_set_imu_callback", ImuSample, self.imu, lambda s: (s.timestamp_ms, s.acc_x_mg, s.acc_y_mg, s.acc_z_mg)),
            self._register("zris_set_battery_callback", BatterySample, self.battery, lambda s: (s.device_id, s.battery_pct, s.voltage_mv)),
        ]

    @staticmethod
    def _pressure_record(sample):
        return sample.seq_num, sample.timestamp_ms, list(sample.pressure[: sample.pressure_count])

    def _register(self, setter, record_type, store, convert):
        callback_type = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.POINTER(record_type))
        callback = callback_type(lambda device_id, sample: store.setdefault(device_id.decode(), []).append(convert(sample.contents)))
        getattr(self.lib, setter).argtypes = [callback_type]
        getattr(self.lib, setter)(callback)
        return setter, callback_type, callback

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for setter, callback_type, _ in self._callbacks:
            getattr(self.lib, setter)(ctypes.cast(None, callback_type))
