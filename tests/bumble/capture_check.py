"""What the host's btsnoop log must decode to: every frame the host received (notifications joined
per connection and cut by the virtual insole's frame reader, decoded by Google's protobuf) and every
frame it wrote, in order per connection and direction."""

import json
import os
import subprocess

from google.protobuf import json_format
from insole_peer import expected_json
from virtual_insole.framing import FrameReader
from virtual_insole.schema import InsoleReq, InsoleResp


class HostTraffic:
    """Observes a BumbleHost: bytes received and frames written, per connection handle."""

    def __init__(self, host):
        self.received = {}
        self.written = {}
        self._readers = {}
        host.on_notification.append(self._on_notification)
        host.on_frame_queued.append(self._on_frame)

    def _on_notification(self, link, data):
        reader = self._readers.setdefault(link.connection.handle, FrameReader())
        self.received.setdefault(link.connection.handle, []).extend(reader.push(data))

    def _on_frame(self, link, frame):
        (payload,) = FrameReader().push(frame)
        self.written.setdefault(link.connection.handle, []).append(payload)

    def expected_capture(self):
        """{(connection, direction): [message as zris-capture renders it]}"""
        expected = {}
        for handle, payloads in self.received.items():
            expected[(handle, "insoleToHost")] = [expected_json(InsoleResp.FromString(p)) for p in payloads]
        for handle, payloads in self.written.items():
            expected[(handle, "hostToInsole")] = [json_format.MessageToDict(InsoleReq.FromString(p)) for p in payloads]
        return expected


def decoded_capture(btsnoop_path):
    tool = os.environ.get("ZRIS_CAPTURE", "zris-capture")
    output = subprocess.run([tool, "decode", btsnoop_path], check=True, capture_output=True, text=True).stdout
    decoded = {}
    for line in output.splitlines():
        record = json.loads(line)
        message = record.get("insoleResp", record.get("insoleReq"))
        assert message is not None, line  # no CRC mismatch, undecodable payload or lost bytes
        decoded.setdefault((record["connection"], record["direction"]), []).append(message)
    return decoded
