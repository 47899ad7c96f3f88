#!/usr/bin/env python3
"""A host of the kit on the bumble Bluetooth stack: scan, tell left from right by the advertising
data, connect both insoles, raise the ATT MTU, subscribe to RX and hand every notification to the
kit, write to TX whatever the kit asks; then stream with live figures (each insole's total load in
newtons, its resistances calibrated for the side its advertising named) and, with --update FILE
only, update the left insole's firmware with a progress line.

Without TRANSPORT it starts two virtual insoles and this host on one in-process LocalLink; with one,
it talks to real insoles through a controller that bumble reaches. Needs CPython 3.11 or newer, as
bumble does.
"""

import argparse
import asyncio
import os
import sys
import time

import ro_zirazi_dor as zd
from bumble.core import UUID, AdvertisingData, BaseBumbleError
from bumble.device import Device, Peer
from bumble.hci import Address
from firmware_progress import add_update_argument, update_firmware
from live_figures import LiveFigures

SIDE_NAMES = {zd.DEVICE_LEFT: "left", zd.DEVICE_RIGHT: "right"}
ATT_HEADER_LEN = 3
LARGEST_ATT_MTU = 247  # 244-byte notifications, one LE data packet with data length extension
HOST_ADDRESS = "F0:F0:F0:F0:F0:F0"
STREAM_SECONDS = 3.0
WRITE_TIMEOUT_S = 5.0


class InsoleLink:
    """One connected insole. Frames to write wait in a queue that one task drains, so the
    pieces of two frames never interleave on TX."""

    def __init__(self, device_id, connection, peer, tx, with_response):
        self.device_id = device_id
        self.connection = connection
        self.peer = peer
        self.tx = tx
        self.with_response = with_response
        self.frames = asyncio.Queue()
        self.writer = asyncio.ensure_future(self._write_frames())

    async def _write_frames(self):
        while True:
            frame = await self.frames.get()
            size = self.connection.att_mtu - ATT_HEADER_LEN
            try:
                for start in range(0, len(frame), size):
                    await self.peer.write_value(self.tx, frame[start : start + size], with_response=self.with_response)
            except BaseBumbleError as error:  # the insole refused a write: this frame is lost, the next may pass
                print(f"{self.device_id}: write failed: {error}")
            finally:
                self.frames.task_done()

    async def close(self):
        """Writes the frames still queued, such as the request that stops the stream, then disconnects."""
        try:
            await asyncio.wait_for(self.frames.join(), WRITE_TIMEOUT_S)
        except asyncio.TimeoutError:  # the link is gone or stalled; what is left cannot reach the insole
            pass
        await self.connection.disconnect()


class BumbleHost:
    """The host side: `on_notification` and `on_frame_queued` observers see every notification
    received and every frame queued for writing, as (InsoleLink, bytes)."""

    def __init__(self, device, with_response=False):
        self.device = device
        self.with_response = with_response
        self.links = {}
        self.on_notification = []
        self.on_frame_queued = []
        self._loop = None

    async def start(self):
        self._loop = asyncio.get_running_loop()
        await self.device.power_on()
        # The kit writes from its own threads (a firmware update's); bumble lives on this loop.
        zd.register_ble_write_callback(self.write_from_any_thread)

    async def scan(self, sides=(zd.DEVICE_LEFT, zd.DEVICE_RIGHT), timeout_s=10.0):
        """{side: address} of the first advertiser of each side wanted."""
        found = {}
        all_found = self._loop.create_future()

        def on_advertisement(advertisement):
            entries = advertisement.data.get_all(AdvertisingData.MANUFACTURER_SPECIFIC_DATA)
            side = zd.parse_foot_side({company: bytes(payload) for company, payload in entries})
            if side in sides and side not in found:
                found[side] = advertisement.address
                if len(found) == len(sides) and not all_found.done():
                    all_found.set_result(None)

        self.device.on(self.device.EVENT_ADVERTISEMENT, on_advertisement)
        try:
            await self.device.start_scanning(filter_duplicates=True)
            await asyncio.wait_for(all_found, timeout_s)
        finally:
            self.device.remove_listener(self.device.EVENT_ADVERTISEMENT, on_advertisement)
            await self.device.stop_scanning()
        return found

    async def connect(self, device_id, address, att_mtu=LARGEST_ATT_MTU):
        connection = await self.device.connect(address)
        peer = Peer(connection)
        if att_mtu > connection.att_mtu:
            await peer.request_mtu(att_mtu)
        await peer.discover_services([UUID(zd.INSOLE_SERVICE_UUID)])
        for service in peer.services:
            await service.discover_characteristics()
        tx = peer.get_characteristics_by_uuid(UUID(zd.INSOLE_TX_UUID))[0]
        rx = peer.get_characteristics_by_uuid(UUID(zd.INSOLE_RX_UUID))[0]
        link = InsoleLink(device_id, connection, peer, tx, self.with_response)
        self.links[device_id] = link
        connection.on(connection.EVENT_DISCONNECTION, lambda reason: self._on_disconnection(link))
        await peer.subscribe(rx, lambda value: self._on_notification(link, bytes(value)))
        return link

    def write(self, device_id, frame):
        """Queues a frame for the insole; on the loop's thread."""
        link = self.links.get(device_id)
        if link is None:
            return
        for observer in self.on_frame_queued:
            observer(link, frame)
        link.frames.put_nowait(frame)

    def write_from_any_thread(self, device_id, frame):
        self._loop.call_soon_threadsafe(self.write, device_id, frame)

    def _on_notification(self, link, data):
        zd.feed_received_data(link.device_id, data)
        for observer in self.on_notification:
            observer(link, data)

    def _on_disconnection(self, link):
        if self.links.get(link.device_id) is link:
            del self.links[link.device_id]
        link.writer.cancel()
        # An update still waiting for this insole would otherwise time out only after 5 s.
        zd.abort_dfu(link.device_id)


async def stream(host, figures, seconds):
    for side, link in sorted((side, host.links[name]) for side, name in SIDE_NAMES.items() if name in host.links):
        host.write(link.device_id, zd.build_enable_sensor_stream_request(1, zd.DEFAULT_SAMPLE_RATE_HZ, dest_id=side))
    started = time.monotonic()
    while time.monotonic() - started < seconds:
        await asyncio.sleep(0.25)
        print("\r" + figures.line(time.monotonic() - started), end="", flush=True)
    print()
    for side, name in SIDE_NAMES.items():
        if name in host.links:
            host.write(name, zd.build_enable_sensor_stream_request(2, 0, dest_id=side))


async def run_host(host, image):
    """Streams, then updates the left insole with `image` unless it is None; the exit status."""
    await host.start()
    print("scanning for a left and a right insole...")
    addresses = await host.scan()
    figures = LiveFigures()
    host.on_notification.append(lambda link, data: figures.observe(link.device_id, data))
    for side, address in sorted(addresses.items()):
        figures.add_insole(SIDE_NAMES[side], side)
        link = await host.connect(SIDE_NAMES[side], address)
        print(f"{SIDE_NAMES[side]} insole at {address}, ATT MTU {link.connection.att_mtu}")
    await stream(host, figures, STREAM_SECONDS)
    final = None if image is None else await update_firmware("left", image)
    for link in list(host.links.values()):
        await link.close()
    return 0 if final is None or final["state"] == 6 else 1


async def with_virtual_insoles(image):
    tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "virtual-insole")
    sys.path.insert(0, tools)
    from bumble.link import LocalLink
    from virtual_insole.gatt_insole import VirtualInsole
    from virtual_insole.local_link import device_on_local_link
    from virtual_insole.sides import SIDES

    link = LocalLink()
    for name, address in (("left", "F2:1E:F7:00:00:02"), ("right", "F2:1E:F7:00:00:03")):
        await VirtualInsole(device_on_local_link(link, "insole-" + name, address), SIDES[name]).start()
    return await run_host(BumbleHost(device_on_local_link(link, "host", HOST_ADDRESS)), image)


async def with_transport(spec, image):
    from bumble.transport import open_transport

    async with await open_transport(spec) as transport:
        return await run_host(BumbleHost(Device.with_hci("insole host", Address(HOST_ADDRESS), transport.source, transport.sink)), image)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument(
        "transport",
        nargs="?",
        metavar="TRANSPORT",
        help="bumble transport spec of a controller that reaches real insoles: usb:0 (a USB dongle the "
        "operating system has let go of), serial:/dev/ttyUSB0,1000000, tcp-client:HOST:PORT, ...",
    )
    add_update_argument(parser)
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    if arguments.transport is None:
        return asyncio.run(with_virtual_insoles(arguments.update))
    return asyncio.run(with_transport(arguments.transport, arguments.update))


if __name__ == "__main__":
    sys.exit(main())
