#!/usr/bin/env python3
"""A small Python host of the kit: build a request, hand the kit a notification, and run a
simulated firmware update with a one-line progress bar."""

import sys
import threading
from typing import Dict, Union

import ro_zirazi_dor as zd

DEVICE = "left-insole"

# A notification as the insole sends it: the device event "wear on" (6) at 1234 ms.
WEAR_ON = bytes.fromhex("564c4d5202210800010200fa010508d2091006b0b4")


def on_event(device_id: str, event: Dict[str, int]) -> None:
    print(f"{device_id}: device event {event['event_type']} at {event['timestamp_ms']} ms")


def main() -> int:
    request = zd.build_battery_request(1, dest_id=zd.DEVICE_LEFT)
    print(f"battery request to write to {zd.INSOLE_TX_UUID}: {request.hex(' ')}")

    zd.register_device_event_callback(on_event)
    zd.feed_received_data(DEVICE, WEAR_ON)  # callbacks run before this returns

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
