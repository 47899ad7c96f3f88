"""What the kit's C callbacks deliver, seen from Python through ctypes: the interpreter loaded the
kit's shared library as the module, so its zris_ functions are there to call."""

from __future__ import annotations

import ctypes
from typing import Any, Callable, Dict, List, Tuple, Type

import ro_zirazi_dor as zd

Record = Tuple[Any, ...]


class PressureSample(ctypes.Structure):
    _fields_ = [
        ("seq_num", ctypes.c_uint32),
        ("timestamp_ms", ctypes.c_uint32),
        ("pressure_count", ctypes.c_uint8),
        ("raw_count", ctypes.c_uint8),
        ("pressure", ctypes.c_int32 * 48),
        ("raw_pressure", ctypes.c_int32 * 48),
    ]


class ShearSample(ctypes.Structure):
    _fields_ = [
        ("seq_num", ctypes.c_uint32),
        ("timestamp_ms", ctypes.c_uint32),
        ("shear_x", ctypes.c_int32 * 3),
        ("shear_y", ctypes.c_int32 * 3),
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


def _pressure_record(sample: Any) -> Record:
    return sample.seq_num, sample.timestamp_ms, list(sample.pressure[: sample.pressure_count])


def _shear_record(sample: Any) -> Record:
    return sample.seq_num, sample.timestamp_ms, list(sample.shear_x), list(sample.shear_y)


def _imu_record(sample: Any) -> Record:
    return sample.timestamp_ms, sample.acc_x_mg, sample.acc_y_mg, sample.acc_z_mg


def _battery_record(sample: Any) -> Record:
    return sample.device_id, sample.battery_pct, sample.voltage_mv


class CRecords:
    """What the kit's C callbacks deliver, per device id, while registered (a context manager):
    pressure (seq_num, timestamp_ms, pressure), shear (seq_num, timestamp_ms, shear_x, shear_y),
    imu (timestamp_ms, acc_x_mg, acc_y_mg, acc_z_mg) and battery (device_id, battery_pct,
    voltage_mv) records, in the order of the calls."""

    def __init__(self) -> None:
        self.lib = ctypes.CDLL(zd.__file__)
        self.pressure: Dict[str, List[Record]] = {}
        self.shear: Dict[str, List[Record]] = {}
        self.imu: Dict[str, List[Record]] = {}
        self.battery: Dict[str, List[Record]] = {}
        self._setters: List[Tuple[str, Any]] = []
        self._callbacks: List[Any] = []  # ctypes calls into them only while they live
        self._register("zris_set_pressure_callback", PressureSample, self.pressure, _pressure_record)
        self._register("zris_set_shear_callback", ShearSample, self.shear, _shear_record)
        self._register("zris_set_imu_callback", ImuSample, self.imu, _imu_record)
        self._register("zris_set_battery_callback", BatterySample, self.battery, _battery_record)

    def _register(self, setter: str, record_type: Type[ctypes.Structure], store: Dict[str, List[Record]], convert: Callable[[Any], Record]) -> None:
        callback_type = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.POINTER(record_type))

        def on_record(device_id: bytes, sample: Any) -> None:
            store.setdefault(device_id.decode(), []).append(convert(sample.contents))

        callback = callback_type(on_record)
        getattr(self.lib, setter).argtypes = [callback_type]
        getattr(self.lib, setter)(callback)
        self._setters.append((setter, callback_type))
        self._callbacks.append(callback)

    def __enter__(self) -> CRecords:
        return self

    def __exit__(self, *exc: object) -> None:
        for setter, callback_type in self._setters:
            getattr(self.lib, setter)(callback_type())  # a null function pointer clears the slot
