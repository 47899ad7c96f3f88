"""Live figures of a host's sensor stream: each insole's notifications through a StreamParser of
its own, summed up on one line.

The standard configuration asks the insole for raw pressure: `rawPressure` holds one resistance in
ohms per channel, which `calibrate_pressure` turns into loads in newtons with the side's
calibration. So each insole is added with the side its advertising named before its samples count.
"""

import json
from typing import Any, Dict, List

import ro_zirazi_dor as zd


class LiveFigures:
    def __init__(self) -> None:
        self.sides: Dict[str, int] = {}
        self.parsers: Dict[str, zd.StreamParser] = {}
        self.samples: Dict[str, int] = {}
        self.last: Dict[str, Dict[str, Any]] = {}

    def add_insole(self, device_id: str, side: int) -> None:
        """Counts `device_id`'s samples from now on and calibrates them as `side` (DEVICE_LEFT or
        DEVICE_RIGHT, as `parse_foot_side` told it)."""
        self.sides[device_id] = side
        self.parsers[device_id] = zd.StreamParser()

    def observe(self, device_id: str, data: bytes) -> None:
        parser = self.parsers.get(device_id)
        if parser is None:  # an insole whose side is not known: its resistances cannot be calibrated
            return
        try:
            texts: List[str] = parser.push(data)
        except ValueError as error:  # a message that does not decode; the others still count
            texts = getattr(error, "messages", [])
        for text in texts:
            sample = json.loads(text).get("sensorData")
            if sample is not None:
                self.samples[device_id] = self.samples.get(device_id, 0) + 1
                self.last[device_id] = sample

    def total_load_n(self, device_id: str) -> float:
        """The sum of the last sample's calibrated loads, in newtons: 0.0 when it carried no resistances."""
        resistances = self.last[device_id].get("pressureData", {}).get("rawPressure", [])
        return sum(zd.calibrate_pressure(resistances, self.sides[device_id]))

    def line(self, elapsed_s: float) -> str:
        parts = []
        for device_id in sorted(self.samples):
            sample = self.last[device_id]
            battery = sample.get("batteryData", {}).get("batteryPct", 0)
            rate = self.samples[device_id] / elapsed_s if elapsed_s > 0 else 0.0
            parts.append(
                f"{device_id}: #{sample.get('seqNum', 0):<5} {rate:5.1f}/s load {self.total_load_n(device_id):7.1f} N battery {battery}%"
            )
        return " | ".join(parts)
