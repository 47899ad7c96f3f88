#!/usr/bin/env python3
"""A small Python host of the kit: tell the insole's side from its advertising, build a request,
hand the kit notifications, turn a sensor sample's resistances into loads in newtons, and run a
simulated firmware update with a one-line progress bar. Runs on CPython 3.8 and later."""

import json
import sys
import threading
from typing import Dict, Union

import ro_zirazi_dor as zd

DEVICE = "left-insole"

# The manufacturer data of the insole's advertisement, company id -> payload: side code 2, left.
ADVERTISED = {zd.COMPANY_ID_VELMARA: b"\x02"}

# Notifications as the insole sends them. The device event "wear on" (6) at 1234 ms:
WEAR_ON = bytes.fromhex("564c4d5202210800010200fa010508d2091006b0b4")
# Sensor sample 62 in the standard configuration, raw pressure: channel i at 20 000 + 4 000 i ohms.
SENSOR_SAMPLE = bytes.fromhex(
    "564c4d520221a600010200f201a201080210d809183e5a9301129001a09c01c0bb01e0da0180fa01a09902c0b802e0d7"
    "0280f702a09603c0b503e0d40380f403a09304c0b204e0d10480f104a09005c0af05e0ce0580ee05a08d06c0ac06e0cb"
    "0680eb06a08a07c0a907e0c80780e807a08708c0a608e0c50880e508a08409c0a309e0c20980e209a0810ac0a00ae0bf"
    "0a80df0aa0fe0ac09d0be0bc0b80dc0ba0fb0bc09a0ce0b90c80d90ca20102085f92b2"
)


def on_event(device_id: str, event: Dict[str, int]) -> None:
    print(f"{device_id}: device event {event['event_type']} at {event['timestamp_ms']} ms")


def show_loads(side: int) -> None:
    """`rawPressure` holds the insole's resistances in ohms, which calibrate_pressure turns into
    loads in newtons and derive_shear into the three shear sensors' forces, by the side."""
    for text in zd.StreamParser().push(SENSOR_SAMPLE):
        resistances = json.loads(text)["sensorData"]["pressureData"]["rawPressure"]
        loads = zd.calibrate_pressure(resistances, side)
        print(f"sample: {len(loads)} channels, total load {sum(loads):.1f} N, heaviest {max(loads):.3f} N")
        for sensor, (force_x, force_y, normal) in enumerate(zd.derive_shear(resistances, side)):
            print(f"shear sensor {sensor}: x {force_x:7.1f} N, y {force_y:7.1f} N, normal {normal:7.1f} N")


def main() -> int:
    side = zd.parse_foot_side(ADVERTISED)
    if side is None:
        print("the advertising names no side")
        return 1
    print(f"advertised side: {'left' if side == zd.DEVICE_LEFT else 'right'}")

    request = zd.build_battery_request(1, dest_id=side)
    print(f"battery request to write to {zd.INSOLE_TX_UUID}: {request.hex(' ')}")

    zd.register_device_event_callback(on_event)
    zd.feed_received_data(DEVICE, WEAR_ON)  # callbacks run before this returns
    show_loads(side)

    finished = threading.Event()
    final_state = [-1]

    def on_progress(device_id: str, progress: Dict[str, Union[int, float, str]]) -> None:
        percentage = float(progress["percentage"])
        bar = "#" * int(percentage / 5)
        print(f"\r{device_id}: [{bar:<20}] {percentage:5.1f}% {progress['message']:<45}", end="", flush=True)
        if int(progress["state"]) >= 6:  # completed, failed or aborted
            final_state[0] = int(progress["state"])
            finished.set()

    # A real host writes each frame to the insole's TX characteristic; the simulator needs none.
    zd.register_ble_write_callback(lambda device_id, frame: None)
    zd.register_dfu_progress_callback(on_progress)
    zd.start_mock_dfu(DEVICE)
    zd.start_dfu(DEVICE, bytes(10240))  # the simulated insole asks for 10240 bytes
    finished.wait(60)
    print()
    return 0 if final_state[0] == 6 else 1


if __name__ == "__main__":
    sys.exit(main())
