"""Frames on the link: "VLMR", version, type, payload length (u16 LE), the three id bytes of a
version-2 header, the payload and a CRC-16/MODBUS trailer (u16 LE) over everything before it."""

MAGIC = b"VLMR"
MAX_PAYLOAD_LEN = 16384
_HEADER_LEN_V2 = 11
_SHORT_HEADER_LEN = 8
_CRC_LEN = 2


def crc16_modbus(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def encode_frame(payload, dest_id=2, good_crc=True):
    """A version-2 frame of type 0x21 from id 1; a deliberately wrong CRC on request."""
    head = MAGIC + bytes([2, 0x21]) + len(payload).to_bytes(2, "little") + bytes([1, dest_id, 0])
    crc = crc16_modbus(head + payload)
    if not good_crc:
        crc ^= 0x5A5A
    return head + payload + crc.to_bytes(2, "little")


def _frame_length(buffer):
    """The whole length of the frame that starts the buffer, None while its header is incomplete,
    0 when its length field cannot be a frame's."""
    header_len = _HEADER_LEN_V2 if len(buffer) > 4 and buffer[4] == 2 else _SHORT_HEADER_LEN
    if len(buffer) < header_len:
        return None
    payload_len = int.from_bytes(buffer[6:8], "little")
    return 0 if payload_len > MAX_PAYLOAD_LEN else header_len + payload_len + _CRC_LEN


class FrameReader:
    """Cuts the payloads of valid frames out of bytes that arrive in pieces. Bytes before a magic,
    and a candidate whose length field or CRC is wrong, are dropped one byte at a time, so the
    next frame is found again; the buffer never holds more than one largest frame."""

    def __init__(self):
        self._buffer = bytearray()
        self.dropped_bytes = 0

    def push(self, data):
        """The payloads of the frames that `data` completes, in order."""
        self._buffer += data
        payloads = []
        while True:
            self._skip_to_magic()
            length = _frame_length(self._buffer)
            if length is None or len(self._buffer) < length:
                return payloads
            candidate = bytes(self._buffer[:length])
            if length and crc16_modbus(candidate[:-_CRC_LEN]) == int.from_bytes(candidate[-_CRC_LEN:], "little"):
                header_len = length - _CRC_LEN - int.from_bytes(candidate[6:8], "little")
                payloads.append(candidate[header_len:-_CRC_LEN])
                del self._buffer[:length]
            else:
                self._drop(1)

    def _skip_to_magic(self):
        start = self._buffer.find(MAGIC)
        if start < 0:
            # A magic may be split across pushes: keep the tail that could begin one.
            start = max(0, len(self._buffer) - (len(MAGIC) - 1))
        self._drop(start)

    def _drop(self, count):
        del self._buffer[:count]
        self.dropped_bytes += count
