#!/usr/bin/env python3
"""A host of the kit on bleak, the usual Python BLE client on desktops (BlueZ, CoreBluetooth,
WinRT): scan, tell left from right by the advertising data, connect both insoles, subscribe to RX
and hand every notification to the kit, write to TX whatever the kit asks; then stream with live
figures and update the left insole's firmware with a progress line.

The operating system's Bluetooth service negotiates the ATT MTU; writes are cut to what the
connection takes in one write without response.
"""

import asyncio
import sys
import time

import ro_zirazi_dor as zd
from bleak import BleakClient, BleakScanner
from bleak.backends.characteristic import BleakGATTCharacteristic
from bleak.backends.device import BLEDevice
from bleak.backends.scanner import AdvertisementData
from firmware_progress import update_firmware
from live_figures import LiveFigures

SIDE_NAMES = {zd.DEVICE_LEFT: "left", zd.DEVICE_RIGHT: "right"}
SCAN_TIMEOUT_S = 20.0
STREAM_SECONDS = 10.0
FIRMWARE_IMAGE = bytes(range(256)) * 20


class InsoleLink:
    """One connected insole. Frames to write wait in a queue that one task drains, so the
    pieces of two frames never interleave on TX."""

    def __init__(self, device_id: str, client: BleakClient, figures: LiveFigures) -> None:
        self.device_id = device_id
        self.client = client
        self.figures = figures
        self.frames: "asyncio.Queue[bytes]" = asyncio.Queue()
        self.writer: "asyncio.Task[None] | None" = None

    async def start(self) -> None:
        await self.client.connect()
        await self.client.start_notify(zd.INSOLE_RX_UUID, self._on_notification)
        self.writer = asyncio.create_task(self._write_frames())

    def _on_notification(self, sender: BleakGATTCharacteristic, data: bytearray) -> None:
        received = bytes(data)
        zd.feed_received_data(self.device_id, received)
        self.figures.observe(self.device_id, received)

    async def _write_frames(self) -> None:
        tx = self.client.services.get_characteristic(zd.INSOLE_TX_UUID)
        if tx is None:
            raise RuntimeError(f"{self.device_id}: no TX characteristic")
        while True:
            frame = await self.frames.get()
            size = tx.max_write_without_response_size
            for start in range(0, len(frame), size):
                await self.client.write_gatt_char(tx, frame[start : start + size], response=False)

    async def stop(self) -> None:
        if self.writer is not None:
            self.writer.cancel()
        await self.client.disconnect()


class BleakHost:
    def __init__(self) -> None:
        self.loop = asyncio.get_running_loop()
        self.links: dict[str, InsoleLink] = {}
        self.figures = LiveFigures()
        # The kit writes from its own threads (a firmware update's); bleak lives on this loop.
        zd.register_ble_write_callback(self.write_from_any_thread)

    def write(self, device_id: str, frame: bytes) -> None:
        link = self.links.get(device_id)
        if link is not None:
            link.frames.put_nowait(frame)

    def write_from_any_thread(self, device_id: str, frame: bytes) -> None:
        self.loop.call_soon_threadsafe(self.write, device_id, frame)

    async def scan(self) -> dict[int, BLEDevice]:
        found: dict[int, BLEDevice] = {}
        both_found = asyncio.Event()

        def on_advertisement(device: BLEDevice, advertisement: AdvertisementData) -> None:
            side = zd.parse_foot_side(dict(advertisement.manufacturer_data))
            if side is not None and side not in found:
                found[side] = device
                if len(found) == len(SIDE_NAMES):
                    both_found.set()

        async with BleakScanner(on_advertisement):
            await asyncio.wait_for(both_found.wait(), SCAN_TIMEOUT_S)
        return found

    async def connect(self, side: int, device: BLEDevice) -> InsoleLink:
        device_id = SIDE_NAMES[side]
        link = InsoleLink(device_id, BleakClient(device, disconnected_callback=lambda client: self._on_disconnection(device_id)), self.figures)
        self.links[device_id] = link
        await link.start()
        print(f"{device_id} insole at {device.address}, ATT MTU {link.client.mtu_size}")
        return link

    def _on_disconnection(self, device_id: str) -> None:
        link = self.links.pop(device_id, None)
        if link is not None and link.writer is not None:
            link.writer.cancel()
        # An update still waiting for this insole would otherwise time out only after 5 s.
        zd.abort_dfu(device_id)

    async def stream(self, seconds: float) -> None:
        for side, device_id in SIDE_NAMES.items():
            self.write(device_id, zd.build_enable_sensor_stream_request(1, zd.DEFAULT_SAMPLE_RATE_HZ, dest_id=side))
        started = time.monotonic()
        while time.monotonic() - started < seconds:
            await asyncio.sleep(0.25)
            print("\r" + self.figures.line(time.monotonic() - started), end="", flush=True)
        print()
        for side, device_id in SIDE_NAMES.items():
            self.write(device_id, zd.build_enable_sensor_stream_request(2, 0, dest_id=side))


async def run() -> int:
    host = BleakHost()
    print("scanning for a left and a right insole...")
    for side, device in sorted((await host.scan()).items()):
        await host.connect(side, device)
    try:
        await host.stream(STREAM_SECONDS)
        final = await update_firmware("left", FIRMWARE_IMAGE)
    finally:
        for link in list(host.links.values()):
            await link.stop()
    return 0 if final["state"] == 6 else 1


if __name__ == "__main__":
    sys.exit(asyncio.run(run()))
