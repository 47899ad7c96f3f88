"""A small host program with full type annotations: mypy --strict checks it against the installed
stub, and it runs against the installed module."""

from typing import Dict, List, Optional, Tuple, Union

import ro_zirazi_dor as zd

Progress = Dict[str, Union[int, float, str]]


def on_write(device_id: str, data: bytes) -> None:
    print(f"write {len(data)} bytes to {device_id}")


def on_event(device_id: str, event: Dict[str, int]) -> None:
    print(f"{device_id}: event {event['event_type']} at {event['timestamp_ms']} ms")


def on_progress(device_id: str, progress: Progress) -> None:
    print(f"{device_id}: state {progress['state']}, {progress['percentage']}%")


def connect_requests(side: int) -> List[bytes]:
    return [
        zd.build_device_info_request(1, dest_id=side),
        zd.build_sensor_stream_config_request(2, dest_id=side, imu_mode="Raw", shear_enabled=True),
        zd.build_enable_sensor_stream_request(3, zd.DEFAULT_SAMPLE_RATE_HZ, side),
    ]


def main() -> None:
    side: Optional[int] = zd.parse_foot_side({zd.COMPANY_ID_VELMARA: b"\x00\x01"})
    requests = connect_requests(side if side is not None else zd.DEVICE_LEFT)
    resistances = [10_000] * zd.PRESSURE_CHANNELS
    loads: List[float] = zd.calibrate_pressure(resistances, zd.DEVICE_LEFT)
    shear: List[Tuple[float, float, float]] = zd.derive_shear(resistances, zd.DEVICE_RIGHT)

    zd.register_ble_write_callback(on_write)
    zd.register_device_event_callback(on_event)
    zd.register_dfu_progress_callback(on_progress)
    for request in requests:
        zd.feed_received_data("typed-host", request)
    zd.feed_received_data("typed-host", bytearray(b"\x00"))
    for register in (zd.register_ble_write_callback, zd.register_device_event_callback,
                     zd.register_dfu_progress_callback):
        register(None)

    version: str = zd.__version__
    print(version, zd.INSOLE_SERVICE_UUID, len(loads), len(shear), zd.__all__[0])


if __name__ == "__main__":
    main()
