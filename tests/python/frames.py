"""Frames as an insole sends them: version 2, type 0x21, from 1 to the left side. The framing is the
virtual insole's (tools/virtual-insole), written apart from the kit."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "virtual-insole"))

from virtual_insole.framing import encode_frame  # noqa: E402


def frame(payload, good_crc=True):
    """A version-2 frame from insole 1 to the left side, type 0x21."""
    return encode_frame(payload, good_crc=good_crc)
