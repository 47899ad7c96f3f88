#!/usr/bin/env python3
"""A host of the kit on bleak, the usual Python BLE client on desktops (BlueZ on Linux,
CoreBluetooth on macOS, WinRT on Windows): scan, tell left from right by the advertising data,
connect both insoles, subscribe to RX and hand every notification to the kit, write to TX whatever
the kit asks; then stream with live figures and, with --update FILE only, update the left insole's
firmware with a progress line.

The operating system's Bluetooth service negotiates the ATT MTU; writes are cut to what the TX
characteristic takes in one write without response.

With --check it checks the kit against a left and a right virtual insole (tools/virtual-insole,
run with --update in-turn --cut-sample N, N below 250) instead, and exits with 0 only when every
check passed: see bleak_checks.py.
"""

from __future__ import annotations

import argparse
import asyncio
import sys
import time
from typing import TYPE_CHECKING, Callable, Dict, List, Optional, Sequence

import ro_zirazi_dor as zd
from firmware_progress import add_update_argument, update_firmware
from live_figures import LiveFigures

# bleak is imported where it is used, once the arguments are parsed: --help needs no Bluetooth stack.
if TYPE_CHECKING:
    from bleak import BleakClient
    from bleak.backends.characteristic import BleakGATTCharacteristic
    from bleak.backends.device import BLEDevice
    from bleak.backends.scanner import AdvertisementData

SIDE_NAMES = {zd.DEVICE_LEFT: "left", zd.DEVICE_RIGHT: "right"}
SCAN_TIMEOUT_S = 20.0
STREAM_SECONDS = 10.0
WRITE_TIMEOUT_S = 5.0
# No attribute value is longer: an insole drops a longer write even where the ATT MTU (517 on
# BlueZ) would carry it.
LARGEST_ATTRIBUTE_VALUE = 512
CHECK_HELP = (
    "check the kit against a left and a right virtual insole instead of streaming (see above); "
    "--update FILE then gives the image of the four updates it runs on each, a test image of its own by default"
)


async def negotiated_mtu(client: BleakClient) -> Optional[int]:
    """The connection's ATT MTU, None when the system does not tell it. BlueZ tells it only to
    whoever acquires a characteristic for writing, which bleak's BlueZ backend does in
    `_acquire_mtu`; the other backends know it once connected."""
    from bleak.exc import BleakError

    acquire_mtu = getattr(client._backend, "_acquire_mtu", None)
    if acquire_mtu is not None:
        try:
            await acquire_mtu()
        except BleakError as error:  # the MTU is only reported; writes follow the TX characteristic
            print(f"{client.address}: BlueZ did not tell the ATT MTU: {error}")
            return None
    return client.mtu_size


class InsoleLink:
    """One connected insole. Frames to write wait in a queue that one task drains, so the
    pieces of two frames never interleave on TX."""

    def __init__(self, device_id: str, client: BleakClient, on_notification: Callable[[str, bytes], None]) -> None:
        self.device_id = device_id
        self.client = client
        self.on_notification = on_notification
        self.frames: asyncio.Queue[bytes] = asyncio.Queue()
        self.writer: Optional[asyncio.Task[None]] = None

    async def start(self) -> Optional[int]:
        """Connects and subscribes; the ATT MTU if known."""
        await self.client.connect()
        tx = self.client.services.get_characteristic(zd.INSOLE_TX_UUID)
        if tx is None:
            raise RuntimeError(f"{self.device_id}: no TX characteristic")
        mtu = await negotiated_mtu(self.client)
        await self.client.start_notify(zd.INSOLE_RX_UUID, self._on_notification)
        self.writer = asyncio.create_task(self._write_frames(tx))
        return mtu

    def _on_notification(self, sender: BleakGATTCharacteristic, data: bytearray) -> None:
        self.on_notification(self.device_id, bytes(data))

    async def _write_frames(self, tx: BleakGATTCharacteristic) -> None:
        while True:
            frame = await self.frames.get()
            # Read per frame: some systems raise it a while after the connection is up.
            size = min(tx.max_write_without_response_size, LARGEST_ATTRIBUTE_VALUE)
            try:
                for start in range(0, len(frame), size):
                    await self.client.write_gatt_char(tx, frame[start : start + size], response=False)
            finally:
                self.frames.task_done()

    async def stop(self) -> None:
        """Writes the frames still queued, such as the request that stops the stream, then closes."""
        try:
            await asyncio.wait_for(self.frames.join(), WRITE_TIMEOUT_S)
        except asyncio.TimeoutError:  # the link is gone or stalled; what is left cannot reach the insole
            pass
        await self.close()

    async def close(self) -> None:
        """Stops writing and disconnects the client, which a link that dropped by itself needs too:
        bleak's BlueZ backend keeps a dropped client's D-Bus connection until then, and BlueZ keeps
        that connection's subscription to RX, renews it on the insole's next link and notifies
        every value once per subscription."""
        from bleak.exc import BleakError

        if self.writer is not None:
            self.writer.cancel()
        try:
            await self.client.disconnect()
        except (BleakError, asyncio.TimeoutError) as error:
            print(f"{self.device_id}: disconnecting failed: {error!r}")


class BleakHost:
    """Observers see every notification as (device id, bytes), after the kit, and every dropped
    link as its device id."""

    def __init__(self) -> None:
        self.loop = asyncio.get_running_loop()
        self.links: Dict[str, InsoleLink] = {}
        self.closing: Dict[str, asyncio.Task[None]] = {}  # the dropped link of each device, while it closes
        self.devices: Dict[int, BLEDevice] = {}  # the insole found for each side
        # Scans and connection attempts one at a time: many adapters cannot make two at once, and
        # an insole that dropped its link may come back while the other is still connecting.
        self.radio_busy = asyncio.Lock()
        self.figures = LiveFigures()
        self.notification_observers: List[Callable[[str, bytes], None]] = [self.figures.observe]
        self.disconnection_observers: List[Callable[[str], None]] = []
        # The kit writes from its own threads (a firmware update's); bleak lives on this loop.
        zd.register_ble_write_callback(self.write_from_any_thread)

    def write(self, device_id: str, frame: bytes) -> None:
        link = self.links.get(device_id)
        if link is not None:
            link.frames.put_nowait(frame)

    def write_from_any_thread(self, device_id: str, frame: bytes) -> None:
        self.loop.call_soon_threadsafe(self.write, device_id, frame)

    async def scan(self, sides: Sequence[int] = tuple(SIDE_NAMES)) -> Dict[int, BLEDevice]:
        """The first insole found of each side wanted, told apart by its advertising data alone."""
        from bleak import BleakScanner

        found: Dict[int, BLEDevice] = {}
        all_found = asyncio.Event()

        def on_advertisement(device: BLEDevice, advertisement: AdvertisementData) -> None:
            side = zd.parse_foot_side(dict(advertisement.manufacturer_data))
            if side is not None and side in sides and side not in found:
                found[side] = device
                if len(found) == len(sides):
                    all_found.set()

        async with self.radio_busy, BleakScanner(on_advertisement):
            await asyncio.wait_for(all_found.wait(), SCAN_TIMEOUT_S)
        self.devices.update(found)
        return found

    async def connect(self, side: int, device: BLEDevice) -> InsoleLink:
        from bleak import BleakClient

        device_id = SIDE_NAMES[side]
        self.figures.add_insole(device_id, side)
        closing = self.closing.get(device_id)
        if closing is not None:
            # Shielded: a connection given up on must not leave the old client half closed.
            await asyncio.shield(closing)
        link = InsoleLink(device_id, BleakClient(device, disconnected_callback=lambda client: self._on_disconnection(link)), self._on_notification)
        self.links[device_id] = link
        try:
            async with self.radio_busy:
                mtu = await link.start()
        except BaseException:
            # A link made in part is closed as a dropped one is, which may have closed it already.
            if self.links.get(device_id) is link:
                del self.links[device_id]
                self.closing[device_id] = asyncio.ensure_future(link.close())
            raise
        print(f"{device_id} insole at {device.address}, ATT MTU {mtu or 'not known'}")
        return link

    def _on_notification(self, device_id: str, data: bytes) -> None:
        zd.feed_received_data(device_id, data)
        for observer in self.notification_observers:
            observer(device_id, data)

    def _on_disconnection(self, link: InsoleLink) -> None:
        # A link given up on may report its end after the insole's next link is up.
        if self.links.get(link.device_id) is not link:
            return
        del self.links[link.device_id]
        self.closing[link.device_id] = asyncio.ensure_future(link.close())
        # An update still waiting for this insole would otherwise time out only after 5 s.
        zd.abort_dfu(link.device_id)
        for observer in self.disconnection_observers:
            observer(link.device_id)

    async def close(self) -> None:
        """Stops every link, writing what is queued first, and waits for the dropped ones to close."""
        while self.links:
            # Out of the links first: an end asked for is no drop.
            _, link = self.links.popitem()
            await link.stop()
        await asyncio.gather(*self.closing.values())

    def start_stream(self, side: int) -> None:
        self.write(SIDE_NAMES[side], zd.build_enable_sensor_stream_request(1, zd.DEFAULT_SAMPLE_RATE_HZ, dest_id=side))

    def stop_stream(self, side: int) -> None:
        self.write(SIDE_NAMES[side], zd.build_enable_sensor_stream_request(2, 0, dest_id=side))

    async def stream(self, done: Callable[[float], bool]) -> None:
        """Streams from both insoles with live figures until done(seconds streamed) holds."""
        for side in SIDE_NAMES:
            self.start_stream(side)
        started = time.monotonic()
        while not done(time.monotonic() - started):
            await asyncio.sleep(0.25)
            print("\r" + self.figures.line(time.monotonic() - started), end="", flush=True)
        print()
        for side in SIDE_NAMES:
            self.stop_stream(side)


async def run(image: Optional[bytes], check: bool) -> int:
    """Streams, then updates the left insole with `image` unless it is None; or, with `check`,
    runs the checks. The exit status."""
    host = BleakHost()
    print("scanning for a left and a right insole...")
    for side, device in sorted((await host.scan()).items()):
        await host.connect(side, device)
    try:
        if check:
            from bleak_checks import check_host

            return await check_host(host, image)
        await host.stream(lambda seconds: seconds >= STREAM_SECONDS)
        final = None if image is None else await update_firmware("left", image)
    finally:
        await host.close()
    return 0 if final is None or final["state"] == 6 else 1


def parse_arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_update_argument(parser)
    parser.add_argument("--check", action="store_true", help=CHECK_HELP)
    return parser.parse_args()


def main() -> int:
    arguments = parse_arguments()
    return asyncio.run(run(arguments.update, arguments.check))


if __name__ == "__main__":
    sys.exit(main())
