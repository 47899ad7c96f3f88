"""bleak's scanner and client backends over a bumble Device on a LocalLink, so that bleak_host.py
runs against virtual insoles. `BlueZLikeClient` keeps the BlueZ backend's habits: the ATT MTU reads
23 until `_acquire_mtu` is called, and a client subscribed to a characteristic stays subscribed,
past the end of its link, until it is disconnected; `ConnectedMtuClient` knows the ATT MTU once
connected, as the others do."""

import asyncio
import collections
import functools

import bleak
from air import ADDRESSES
from bleak.backends.characteristic import BleakGATTCharacteristic
from bleak.backends.client import BaseBleakClient
from bleak.backends.scanner import AdvertisementData, BaseBleakScanner
from bleak.backends.service import BleakGATTService, BleakGATTServiceCollection
from bleak.uuids import normalize_uuid_str
from bumble.core import AdvertisingData
from bumble.device import Peer
from bumble.gatt import Characteristic
from bumble.link import LocalLink
from virtual_insole.gatt_insole import VirtualInsole
from virtual_insole.local_link import device_on_local_link
from virtual_insole.sides import SIDES

MINIMUM_ATT_MTU = 23
ATT_HEADER_LEN = 3
# The ATT MTU BlueZ asks for on every connection.
REQUESTED_ATT_MTU = 517
PROPERTY_NAMES = {
    Characteristic.Properties.READ: "read",
    Characteristic.Properties.WRITE_WITHOUT_RESPONSE: "write-without-response",
    Characteristic.Properties.WRITE: "write",
    Characteristic.Properties.NOTIFY: "notify",
}


class Radio:
    """The host's bumble Device and a left and a right virtual insole on one LocalLink, made on first
    use in the loop of whoever scans (bumble wants it running), each insole made with the keyword
    arguments `insole_options` of VirtualInsole; the length of every write without response, per
    insole address; and how many BlueZ-like clients are subscribed, per insole address."""

    def __init__(self, **insole_options):
        self.insole_options = insole_options
        self.device = None
        self.insoles = {}
        self.writes = {}
        self.subscribed_clients = collections.Counter()

    async def start(self):
        if self.device is None:
            link = LocalLink()
            for name, address in ADDRESSES.items():
                self.insoles[name] = VirtualInsole(device_on_local_link(link, "insole-" + name, address), SIDES[name], **self.insole_options)
                await self.insoles[name].start()
            self.device = device_on_local_link(link, "host", "F0:F0:F0:F0:F0:F0")
            await self.device.power_on()


class BumbleScanner(BaseBleakScanner):
    def __init__(self, detection_callback, service_uuids, scanning_mode="active", *, radio, **kwargs):
        super().__init__(detection_callback, service_uuids)
        self.radio = radio

    async def start(self):
        await self.radio.start()
        self.seen_devices = {}
        self.radio.device.on(self.radio.device.EVENT_ADVERTISEMENT, self._on_advertisement)
        await self.radio.device.start_scanning(filter_duplicates=True)

    async def stop(self):
        self.radio.device.remove_listener(self.radio.device.EVENT_ADVERTISEMENT, self._on_advertisement)
        await self.radio.device.stop_scanning()

    def _on_advertisement(self, advertisement):
        entries = advertisement.data.get_all(AdvertisingData.MANUFACTURER_SPECIFIC_DATA)
        data = AdvertisementData(
            local_name=None,
            manufacturer_data={company: bytes(payload) for company, payload in entries},
            service_data={},
            service_uuids=[],
            tx_power=None,
            rssi=advertisement.rssi,
            platform_data=(),
        )
        address = str(advertisement.address)
        self.call_detection_callbacks(self.create_or_update_device(address, address, None, advertisement.address, data), data)


class ConnectedMtuClient(BaseBleakClient):
    def __init__(self, address_or_ble_device, *, disconnected_callback, timeout, radio, **kwargs):
        super().__init__(address_or_ble_device, disconnected_callback=disconnected_callback, timeout=timeout)
        self.radio = radio
        self.connection = None
        self._peer = None
        self._bumble_characteristics = {}

    @property
    def mtu_size(self):
        return self.connection.att_mtu

    @property
    def is_connected(self):
        return self.connection is not None

    async def connect(self, pair, **kwargs):
        self.connection = await self.radio.device.connect(self.address)
        self.connection.on(self.connection.EVENT_DISCONNECTION, self._on_disconnection)
        self._peer = Peer(self.connection)
        await self._peer.request_mtu(REQUESTED_ATT_MTU)
        await self._peer.discover_services()
        self.services = BleakGATTServiceCollection()
        for service in self._peer.services:
            await service.discover_characteristics()
            bleak_service = BleakGATTService(service, service.handle, normalize_uuid_str(service.uuid.to_hex_str("-")))
            self.services.add_service(bleak_service)
            for characteristic in service.characteristics:
                self._add_characteristic(bleak_service, characteristic)

    def _add_characteristic(self, service, characteristic):
        properties = [name for flag, name in PROPERTY_NAMES.items() if characteristic.properties & flag]
        # BlueZ's MTU property of the characteristic, less the ATT header, as bleak's BlueZ backend has it.
        largest_write = lambda: self.connection.att_mtu - ATT_HEADER_LEN  # noqa: E731
        uuid = normalize_uuid_str(characteristic.uuid.to_hex_str("-"))
        self.services.add_characteristic(BleakGATTCharacteristic(characteristic, characteristic.handle, uuid, properties, largest_write, service))
        self._bumble_characteristics[characteristic.handle] = characteristic

    def _on_disconnection(self, reason):
        self.connection = None
        if self._disconnected_callback is not None:
            self._disconnected_callback()

    async def disconnect(self):
        if self.connection is not None:
            await self.connection.disconnect()

    async def write_gatt_char(self, characteristic, data, response):
        if not response:
            self.radio.writes.setdefault(self.address, []).append(len(data))
        await self._peer.write_value(self._bumble_characteristics[characteristic.handle], bytes(data), with_response=response)

    async def start_notify(self, characteristic, callback, **kwargs):
        await self._peer.subscribe(self._bumble_characteristics[characteristic.handle], lambda value: callback(bytearray(value)))

    async def pair(self, *args, **kwargs):
        raise NotImplementedError

    async def unpair(self):
        raise NotImplementedError

    async def read_gatt_char(self, characteristic, **kwargs):
        raise NotImplementedError

    async def read_gatt_descriptor(self, descriptor, **kwargs):
        raise NotImplementedError

    async def write_gatt_descriptor(self, descriptor, data):
        raise NotImplementedError

    async def stop_notify(self, characteristic):
        raise NotImplementedError


class UnreadValues:
    """Notified values that reach `deliver` READ_DELAY_S after they arrived, in order, unless lost
    first: Linux ends an ATT socket with an error that comes before the data still queued on it,
    so a notification that arrives just before its link ends never reaches the program."""

    READ_DELAY_S = 0.05

    def __init__(self, deliver):
        self.deliver = deliver
        self.queued = collections.deque()  # (when it is read, value)
        self.timer = None

    def arrived(self, value):
        loop = asyncio.get_running_loop()
        self.queued.append((loop.time() + self.READ_DELAY_S, value))
        if self.timer is None:
            self.timer = loop.call_later(self.READ_DELAY_S, self._read)

    def lose(self):
        self.queued.clear()
        if self.timer is not None:
            self.timer.cancel()
            self.timer = None

    def _read(self):
        loop = asyncio.get_running_loop()
        self.timer = None
        # The head is due: this timer was set for it, and a timer may fire a little early.
        self.deliver(self.queued.popleft()[1])
        while self.queued and self.queued[0][0] <= loop.time():
            self.deliver(self.queued.popleft()[1])
        if self.queued:
            self.timer = loop.call_at(self.queued[0][0], self._read)


class BlueZLikeClient(ConnectedMtuClient):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._mtu_size = None
        self._subscribed = False
        self._unread = None

    @property
    def mtu_size(self):
        return MINIMUM_ATT_MTU if self._mtu_size is None else self._mtu_size

    async def _acquire_mtu(self):
        self._mtu_size = self.connection.att_mtu

    async def start_notify(self, characteristic, callback, **kwargs):
        # BlueZ keeps the subscription of each client's D-Bus connection, which bleak closes only on
        # disconnect(), and sends every notified value to the device's current client once per
        # subscription.
        subscribed = self.radio.subscribed_clients
        subscribed[self.address] += 1
        self._subscribed = True

        def deliver(value):
            for _ in range(subscribed[self.address]):
                callback(bytearray(value))

        self._unread = UnreadValues(deliver)
        await self._peer.subscribe(self._bumble_characteristics[characteristic.handle], self._unread.arrived)

    def _on_disconnection(self, reason):
        if self._unread is not None:
            self._unread.lose()
        super()._on_disconnection(reason)

    async def disconnect(self):
        if self._subscribed:
            self._subscribed = False
            self.radio.subscribed_clients[self.address] -= 1
        await super().disconnect()


def use_radio(monkeypatch, radio, client_type):
    """Every BleakScanner and BleakClient made from now on goes through `radio`."""
    monkeypatch.setattr(bleak, "get_platform_scanner_backend_type", lambda: (functools.partial(BumbleScanner, radio=radio), "bumble"))
    monkeypatch.setattr(bleak, "get_platform_client_backend_type", lambda: (functools.partial(client_type, radio=radio), "bumble"))
