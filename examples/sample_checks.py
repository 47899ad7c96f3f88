"""Whether the samples one face of the kit (its C callbacks, or a StreamParser) delivered for one
insole are the stream that the insole sent: each sample once, in order, equal to the mock stream's
values, and none lost but those whose frame a dropped link cut in two."""

from __future__ import annotations

import collections
from typing import Any, Dict, List, Sequence, Tuple

import ro_zirazi_dor as zd
from c_records import CRecords, Record
from mock_stream_values import Sample, expected_sample

SIDE_NAMES = {"DEVICE_LEFT": zd.DEVICE_LEFT, "DEVICE_RIGHT": zd.DEVICE_RIGHT}
SHOWN = 5  # sample numbers named in one failure


def sample_from_json(sensor: Dict[str, Any]) -> Sample:
    """The sample of a "sensorData" object of a StreamParser text; the JSON leaves out zeros."""
    pressure = sensor.get("pressureData", {})
    shear = sensor.get("shearData", {})
    imu = sensor.get("imuData", {})
    battery = sensor.get("batteryData", {})
    return Sample(
        seq_num=sensor.get("seqNum", 0),
        timestamp_ms=sensor.get("timestampMs", 0),
        pressure=tuple(pressure.get("pressure", [])),
        shear_x=tuple(shear.get("shearForceX", [])),
        shear_y=tuple(shear.get("shearForceY", [])),
        acc_mg=(imu.get("accXMg", 0.0), imu.get("accYMg", 0.0), imu.get("accZMg", 0.0)),
        battery=(SIDE_NAMES.get(sensor.get("deviceId", ""), 0), battery.get("batteryPct", 0), battery.get("voltageMv", 0)),
    )


def _c_sample(pressure: Record, shear: Record, imu: Record, battery: Record) -> Sample:
    return Sample(
        seq_num=pressure[0],
        timestamp_ms=pressure[1],
        pressure=tuple(pressure[2]),
        shear_x=tuple(shear[2]),
        shear_y=tuple(shear[3]),
        acc_mg=(imu[1], imu[2], imu[3]),
        battery=tuple(battery),
    )


def c_samples(records: CRecords, device_id: str) -> Tuple[List[Sample], List[str]]:
    """The samples the C callbacks delivered for `device_id`, each made of the pressure, shear,
    IMU and battery records of one message; and what is wrong with how the records pair up."""
    kinds = {"pressure": records.pressure, "shear": records.shear, "IMU": records.imu, "battery": records.battery}
    lists = {kind: store.get(device_id, []) for kind, store in kinds.items()}
    problems = []
    if len({len(records) for records in lists.values()}) > 1:
        problems.append("the callbacks were called unevenly: " + ", ".join(f"{len(records)} {kind}" for kind, records in lists.items()))
    samples, unpaired = [], []
    for pressure, shear, imu, battery in zip(*lists.values()):
        if shear[:2] != pressure[:2] or imu[0] != pressure[1]:
            unpaired.append(pressure[0])
        samples.append(_c_sample(pressure, shear, imu, battery))
    if unpaired:
        problems.append("the shear or IMU record of another message came with sample " + _numbers(unpaired))
    return samples, problems


def _numbers(seq_nums: Sequence[int]) -> str:
    shown = ", ".join(f"#{seq}" for seq in seq_nums[:SHOWN])
    return shown + (f" and {len(seq_nums) - SHOWN} more" if len(seq_nums) > SHOWN else "")


def _differences(sample: Sample, side: int) -> List[str]:
    expected = expected_sample(side, sample.seq_num)
    return [field for field, got, wanted in zip(Sample._fields, sample, expected) if got != wanted]


class FaceTally:
    """The figures of one face for one insole, and what failed. `sent` is the range of sample
    numbers the insole sent; `after_drop` the numbers of the samples due when a link dropped,
    which the drop may have cut."""

    def __init__(self, face: str, side: int, samples: Sequence[Sample], sent: range, after_drop: Sequence[int]) -> None:
        self.face = face
        seq_nums = [sample.seq_num for sample in samples]
        counts = collections.Counter(seq_nums)
        self.sent = sent
        self.received = len(samples)
        self.once = sum(1 for count in counts.values() if count == 1)
        late = [seq for previous, seq in zip(seq_nums, seq_nums[1:]) if seq <= previous]
        self.in_order = self.received - len(late)
        inexact = [(sample.seq_num, _differences(sample, side)) for sample in samples]
        inexact = [(seq, fields) for seq, fields in inexact if fields]
        self.exact = self.received - len(inexact)
        self.lost = sorted(set(sent) - set(seq_nums))
        uncut = [seq for seq in self.lost if seq not in after_drop]
        self.failures = []
        if not samples:
            self.failures.append("no sample arrived")
        if self.once < len(counts):
            self.failures.append("samples arrived more than once: " + _numbers(sorted(seq for seq, count in counts.items() if count > 1)))
        if late:
            self.failures.append("samples arrived out of order: " + _numbers(late) + " after a later one")
        if inexact:
            seq, fields = inexact[0]
            self.failures.append(f"samples differ from the mock stream: {_numbers([seq for seq, _ in inexact])} (#{seq} in {', '.join(fields)})")
        if uncut:
            self.failures.append("samples lost away from a dropped link: " + _numbers(uncut))

    def line(self) -> str:
        lost = f"lost {_numbers(self.lost)}" if self.lost else "none lost"
        sent = f"{len(self.sent)} samples sent (#{self.sent.start} to #{self.sent.stop - 1})" if self.sent else "no sample sent"
        return (
            f"{sent}, {self.received} received: "
            f"{self.once} once, {self.in_order} in order, {self.exact} exact; {lost}"
        )
