"""Frames as an insole sends them, built by hand: version 2, type 0x21, from 1 to the left side."""


def crc16_modbus(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(payload, good_crc=True):
    """A version-2 frame from insole 1 to the left side, type 0x21."""
    head = b"VLMR" + bytes([2, 0x21]) + len(payload).to_bytes(2, "little") + bytes([1, 2, 0])
    crc = crc16_modbus(head + payload)
    if not good_crc:
        crc ^= 0x5A5A
    return head + payload + crc.to_bytes(2, "little")
