"""Shared helpers: the kit's C functions reached through the module file, and a frame reader."""

import ctypes
import os
import subprocess
import sys

import pytest
import ro_zirazi_dor
from frames import frame


class ZrisBytes(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(ctypes.c_uint8)), ("len", ctypes.c_size_t)]


@pytest.fixture(scope="session")
def clib():
    """The C face of the very module the tests import (one process-wide state)."""
    lib = ctypes.CDLL(ro_zirazi_dor.__file__)
    lib.zris_free_bytes.argtypes = [ZrisBytes]
    lib.zris_free_bytes.restype = None
    return lib


def c_frame(lib, name, *args):
    """Calls the C builder `name` and returns its frame as bytes."""
    function = getattr(lib, name)
    function.restype = ZrisBytes
    result = function(*args)
    try:
        return ctypes.string_at(result.data, result.len)
    finally:
        lib.zris_free_bytes(result)


def read_varint(data, pos):
    value, shift = 0, 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos


def top_level_fields(payload):
    """(field number, wire type, value bytes) of each top-level protobuf field."""
    fields, pos = [], 0
    while pos < len(payload):
        start = pos
        key, pos = read_varint(payload, pos)
        if key & 7 == 0:
            _, pos = read_varint(payload, pos)
        elif key & 7 == 2:
            length, pos = read_varint(payload, pos)
            pos += length
        else:
            raise AssertionError(f"unexpected wire type in {payload.hex()}")
        fields.append((key >> 3, payload[start:pos]))
    return fields


def split_frame(frame):
    """(header without the length field, payload); checks the layout of a version-2 frame."""
    assert frame[:4] == b"VLMR" and frame[4] == 2
    length = int.from_bytes(frame[6:8], "little")
    assert len(frame) == 11 + length + 2
    return frame[:6] + frame[8:11], frame[11 : 11 + length]


def without_timestamp(frame):
    """The frame's header and its payload less the timestamp field (number 2)."""
    header, payload = split_frame(frame)
    return header, b"".join(raw for number, raw in top_level_fields(payload) if number != 2)


def run_python(code, timeout=60):
    """Runs `code` in a fresh interpreter that imports the module under test."""
    env = dict(os.environ)
    module_dir = os.path.dirname(ro_zirazi_dor.__file__)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout, env=env)


def varint(value):
    out = bytearray()
    while True:
        out.append((value & 0x7F) | (0x80 if value > 0x7F else 0))
        value >>= 7
        if not value:
            return bytes(out)


def device_event_frame(timestamp_ms, event_type):
    """InsoleResp { device_event (31) { timestamp_ms (1), type (2) } }; a negative type is
    written as protobuf writes a negative int32 (ten bytes)."""
    event = b"\x08" + varint(timestamp_ms) + b"\x10" + varint(event_type & (2**64 - 1))
    return frame(b"\xfa\x01" + varint(len(event)) + event)
