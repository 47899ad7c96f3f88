"""The insole's side of a firmware update: it asks for the image by offset, checks every chunk and
the whole image, verifies and reboots. It can also refuse the update, fail the verification, or
drop the link after a few chunks, as real insoles sometimes do; or answer successive updates each
in its turn, so that one run of a host meets every ending."""

import collections
import enum
import itertools
import zlib

DOWNLOADING, DOWNLOAD_FINISHED, VERIFYING, REBOOTING, ABORT = 1, 2, 3, 4, 5
OTA_CMD_START, OTA_CMD_VERIFY, OTA_CMD_REBOOT = 1, 2, 3
OTA_RESULT_ERR_CHECKSUM, OTA_RESULT_ERR_SIZE, OTA_RESULT_ERR_LOW_BATTERY = 2, 4, 6

LARGEST_IMAGE = 1 << 20
CHUNKS_BEFORE_DROP = 3
# A pause between reports the host must see apart: it keeps only the latest unread one.
REPORT_GAP_S = 0.5


class Behaviour(enum.Enum):
    ACCEPT = "accept"
    REFUSE = "refuse"
    FAIL_VERIFY = "fail-verify"
    DROP = "drop"
    IN_TURN = "in-turn"


# The endings IN_TURN gives successive updates, over and over.
IN_TURN_ORDER = (Behaviour.ACCEPT, Behaviour.REFUSE, Behaviour.FAIL_VERIFY, Behaviour.DROP)

# One OtaResp to send `delay_s` after the previous one.
Report = collections.namedtuple("Report", "state offset result delay_s")


class Step:
    """What the insole does about one OTA request: reports to send, or a request it will not take
    now (`not_ready`), or a link to drop."""

    def __init__(self, reports=(), not_ready=False, drop_link=False):
        self.reports = list(reports)
        self.not_ready = not_ready
        self.drop_link = drop_link


class FirmwareUpdateDevice:
    def __init__(self, behaviour=Behaviour.ACCEPT):
        self._behaviours = itertools.cycle(IN_TURN_ORDER) if behaviour is Behaviour.IN_TURN else itertools.repeat(behaviour)
        self._behaviour = None  # the running update's
        self.completed_updates = 0
        self._image = None
        self._image_crc = 0
        self._next_offset = 0
        self._chunks = 0

    def on_command(self, command):
        if command.cmd == OTA_CMD_START:
            return self._start(command.fw_size, command.fw_crc32)
        if command.cmd == OTA_CMD_VERIFY:
            return self._verify()
        if command.cmd == OTA_CMD_REBOOT and self._image is not None:
            # The image is taken; a real insole restarts here.
            self._image = None
            self.completed_updates += 1
            return Step()
        return Step(not_ready=True)

    def on_data(self, chunk):
        if self._image is None:
            return Step(not_ready=True)
        end = chunk.offset + len(chunk.data)
        if chunk.offset != self._next_offset or end > len(self._image) or zlib.crc32(chunk.data) != chunk.crc32:
            return Step([Report(DOWNLOADING, self._next_offset, 0, 0.0)])
        self._image[chunk.offset : end] = chunk.data
        self._next_offset = end
        self._chunks += 1
        if self._behaviour is Behaviour.DROP and self._chunks == CHUNKS_BEFORE_DROP:
            self._image = None
            return Step(drop_link=True)
        if end >= len(self._image):
            return Step([Report(DOWNLOAD_FINISHED, end, 0, 0.0)])
        return Step([Report(DOWNLOADING, end, 0, 0.0)])

    def _start(self, size, crc):
        self._behaviour = next(self._behaviours)
        if self._behaviour is Behaviour.REFUSE:
            return Step([Report(ABORT, 0, OTA_RESULT_ERR_LOW_BATTERY, 0.0)])
        if size > LARGEST_IMAGE:
            return Step([Report(ABORT, 0, OTA_RESULT_ERR_SIZE, 0.0)])
        self._image, self._image_crc, self._next_offset, self._chunks = bytearray(size), crc, 0, 0
        return Step([Report(DOWNLOADING, 0, 0, 0.0)])

    def _verify(self):
        if self._image is None:
            return Step(not_ready=True)
        if self._next_offset < len(self._image):
            return Step([Report(DOWNLOADING, self._next_offset, 0, 0.0)])
        if self._behaviour is Behaviour.FAIL_VERIFY or zlib.crc32(self._image) != self._image_crc:
            self._image = None
            return Step([Report(ABORT, self._next_offset, OTA_RESULT_ERR_CHECKSUM, 0.0)])
        return Step([Report(VERIFYING, self._next_offset, 0, 0.0), Report(REBOOTING, self._next_offset, 0, REPORT_GAP_S)])
