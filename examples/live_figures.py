"""Live figures of a host's sensor stream: each insole's notifications through a StreamParser of
its own, summed up on one line."""

from __future__ import annotations

import json
from typing import Any

import ro_zirazi_dor as zd


class LiveFigures:
    def __init__(self) -> None:
        self.parsers: dict[str, zd.StreamParser] = {}
        self.samples: dict[str, int] = {}
        self.last: dict[str, dict[str, Any]] = {}

    def observe(self, device_id: str, data: bytes) -> None:
        parser = self.parsers.setdefault(device_id, zd.StreamParser())
        try:
            texts = parser.push(data)
        except ValueError as error:  # a message that does not decode; the others still count
            texts = getattr(error, "messages", [])
        for text in texts:
            sample = json.loads(text).get("sensorData")
            if sample is not None:
                self.samples[device_id] = self.samples.get(device_id, 0) + 1
                self.last[device_id] = sample

    def line(self, elapsed_s: float) -> str:
        parts = []
        for device_id in sorted(self.samples):
            sample = self.last[device_id]
            pressure = sum(sample.get("pressureData", {}).get("pressure", []))
            battery = sample.get("batteryData", {}).get("batteryPct", 0)
            rate = self.samples[device_id] / elapsed_s if elapsed_s > 0 else 0.0
            parts.append(f"{device_id}: #{sample.get('seqNum', 0):<5} {rate:5.1f}/s pressure {pressure:6d} battery {battery}%")
        return " | ".join(parts)
