"""The insole on a bumble Device: advertising with the side in the manufacturer data of both
company identifiers, the GATT service with TX (written by the host) and RX (notified to it),
answers to requests, the sensor stream and the firmware update, each frame cut into
notifications of the link's ATT MTU."""

import asyncio
import logging
import struct

from bumble.core import AdvertisingData
from bumble.gatt import Characteristic, CharacteristicValue, Service
from google.protobuf.message import DecodeError

from . import firmware_update
from .device_model import INVALID_COMMAND, InsoleModel
from .framing import FrameReader, encode_frame
from .schema import InsoleReq, InsoleResp
from .sides import COMPANY_IDS
from .stream_values import sample_message

SERVICE_UUID = "9c3f7e15-0001-ae21-bf63-0242ac130002"
TX_UUID = "9c3f7e15-0002-ae21-bf63-0242ac130002"
RX_UUID = "9c3f7e15-0003-ae21-bf63-0242ac130002"
ATT_HEADER_LEN = 3  # opcode and handle before a notified or written value
# A link lost on the air falls silent before it ends: a controller reports the loss only after the
# link's supervision timeout. Linux drops a notification that reaches it with the end of its link.
LINK_LOSS_SILENCE_S = 0.5

logger = logging.getLogger(__name__)


def advertising_data(side):
    entries = [(AdvertisingData.FLAGS, bytes([AdvertisingData.LE_GENERAL_DISCOVERABLE_MODE_FLAG | AdvertisingData.BR_EDR_NOT_SUPPORTED_FLAG]))]
    entries += [(AdvertisingData.MANUFACTURER_SPECIFIC_DATA, struct.pack("<HB", company, side.device_id)) for company in COMPANY_IDS]
    entries.append((AdvertisingData.COMPLETE_LOCAL_NAME, ("Insole " + side.name[0].upper()).encode()))
    return bytes(AdvertisingData(entries))


class VirtualInsole:
    def __init__(self, device, side, update_behaviour=firmware_update.Behaviour.ACCEPT, cut_sample=None):
        """`cut_sample`: the tick of the one sample whose frame is cut in its middle by a dropped
        link (see cut_next_sample); None for a link that never drops so."""
        self.device = device
        self.side = side
        self.model = InsoleModel(side, update_behaviour, mac=str(device.random_address))
        self.tick = 0
        self.sent_samples = []  # every sample notified whole, in order, as sent
        self._cut_tick = cut_sample
        self._readers = {}
        self._streams = {}
        self._send_locks = {}
        self._tasks = set()  # the loop keeps only weak references to its tasks
        self.rx = Characteristic(RX_UUID, Characteristic.Properties.NOTIFY, Characteristic.READABLE, b"")
        self.tx = Characteristic(
            TX_UUID,
            Characteristic.Properties.WRITE | Characteristic.Properties.WRITE_WITHOUT_RESPONSE,
            Characteristic.WRITEABLE,
            CharacteristicValue(write=self._on_write),
        )
        device.add_service(Service(SERVICE_UUID, [self.tx, self.rx]))
        device.on(device.EVENT_CONNECTION, self._on_connection)

    async def start(self):
        await self.device.power_on()
        await self.device.start_advertising(advertising_data=advertising_data(self.side), auto_restart=True)

    @property
    def streaming(self):
        return bool(self._streams)

    def cut_next_sample(self):
        """The next sample goes out as the first half of its frame only, and then, after a silence,
        the link drops, as when the insole walks out of range mid-frame."""
        self._cut_tick = self.tick + 1

    def _on_connection(self, connection):
        self._readers[connection.handle] = FrameReader()
        self._send_locks[connection.handle] = asyncio.Lock()
        connection.on(connection.EVENT_DISCONNECTION, lambda reason: self._on_disconnection(connection))

    def _on_disconnection(self, connection):
        self._set_streaming(connection, False)
        self._readers.pop(connection.handle, None)
        self._send_locks.pop(connection.handle, None)

    def _on_write(self, connection, value):
        reader = self._readers.get(connection.handle)
        if reader is None:
            return
        for payload in reader.push(bytes(value)):
            try:
                request = InsoleReq.FromString(payload)
            except DecodeError:
                self._send_soon(connection, InsoleResp(err_code=INVALID_COMMAND))
                continue
            self._act_on(connection, self.model.answer(request))

    def _act_on(self, connection, outcome):
        if outcome.drop_link:
            self._spawn(connection.disconnect())
            return
        self._send_soon(connection, outcome.response)
        delay = 0.0
        for gap, response in outcome.later:
            delay += gap
            asyncio.get_running_loop().call_later(delay, self._send_soon, connection, response)
        if outcome.stream is not None:
            self._set_streaming(connection, outcome.stream)

    def _set_streaming(self, connection, on):
        task = self._streams.pop(connection.handle, None)
        if task is not None:
            task.cancel()
        if on:
            self._streams[connection.handle] = asyncio.ensure_future(self._stream(connection))

    def _send_soon(self, connection, message):
        self._spawn(self._send(connection, encode_frame(message.SerializeToString())))

    def _spawn(self, coroutine):
        task = asyncio.ensure_future(coroutine)
        self._tasks.add(task)
        task.add_done_callback(self._tasks.discard)

    async def _send(self, connection, frame):
        lock = self._send_locks.get(connection.handle)
        if lock is None:
            return
        size = connection.att_mtu - ATT_HEADER_LEN
        chunks = [frame[start : start + size] for start in range(0, len(frame), size)]
        async with lock:
            for chunk in chunks:
                await self.device.notify_subscriber(connection, self.rx, chunk)

    async def _stream(self, connection):
        loop = asyncio.get_running_loop()
        period_s = 1.0 / self.model.sample_rate_hz
        period_ms = 1000 // self.model.sample_rate_hz
        next_time = loop.time()
        while True:
            self.tick += 1
            message = sample_message(self.side, self.tick, period_ms)
            frame = encode_frame(message.SerializeToString())
            if self.tick == self._cut_tick:
                self._cut_tick = None
                await self._send(connection, frame[: len(frame) // 2])
                await asyncio.sleep(LINK_LOSS_SILENCE_S)
                await connection.disconnect()
                return
            await self._send(connection, frame)
            self.sent_samples.append(message)
            next_time += period_s
            await asyncio.sleep(max(0.0, next_time - loop.time()))
