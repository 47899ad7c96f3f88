"""StreamParser.push against the pipeline a Python host would otherwise write with Google's
protobuf runtime, on the same typical sensor frames in 244-byte notifications, in one run.

Usage: PYTHONPATH=<dir of the built module> python3 bench/bench_stream_parser.py [--frames N] [--rounds R]
Needs protoc (Debian's protobuf-compiler) and the protobuf package; no network.
"""

import argparse
import json
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

import ro_zirazi_dor  # noqa: E402
from google.protobuf import json_format  # noqa: E402
from insole_peer import InsoleResp, frame_of  # noqa: E402

NOTIFICATION_LEN = 244


def typical_sample(seq_num):
    """One insole's sample as it streams: 48 pressure values, 3 + 3 shear, a full IMU block, battery."""
    message = InsoleResp()
    sample = message.sensor_data
    sample.device_id = 2
    sample.timestamp_ms = 20 * seq_num
    sample.seq_num = seq_num
    imu = sample.imu_data
    imu.acc_x, imu.acc_y, imu.acc_z = 12, -8, 1020
    imu.gyro_x, imu.gyro_y, imu.gyro_z = 3, -4, 5
    imu.raw_acc_x, imu.raw_acc_y, imu.raw_acc_z = 25, -17, 2089
    imu.raw_gyro_x, imu.raw_gyro_y, imu.raw_gyro_z = 49, -65, 81
    imu.acc_scale, imu.gyro_scale = 0.48828125, 0.06103515625
    sample.pressure_data.pressure.extend(480 + (channel * 37 + seq_num) % 41 for channel in range(48))
    sample.shear_data.shear_force_x.extend([-120, 35, 88])
    sample.shear_data.shear_force_y.extend([64, -12, 101])
    sample.battery_data.battery_pct, sample.battery_data.voltage_mv, sample.battery_data.status = 87, 3987, 1
    return message


# ---- what a Python host writes with the protobuf runtime ----------------------------------------

def _crc_table():
    table = []
    for byte in range(256):
        crc = byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
        table.append(crc)
    return table


CRC_TABLE = _crc_table()
FLOAT32 = struct.Struct("<f")


def crc16_modbus(data):
    crc = 0xFFFF
    table = CRC_TABLE
    for byte in data:
        crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]
    return crc


def f32(value):
    return FLOAT32.unpack(FLOAT32.pack(value))[0]


class ProtobufPipeline:
    def __init__(self):
        self.buffer = bytearray()

    def push(self, chunk):
        buffer = self.buffer
        buffer += chunk
        texts = []
        while len(buffer) >= 4:
            start = buffer.find(b"VLMR")
            if start < 0:
                del buffer[: len(buffer) - 3]
                break
            if start:
                del buffer[:start]
            if len(buffer) < 5:
                break
            header_len = 11 if buffer[4] == 2 else 8
            if len(buffer) < header_len:
                break
            payload_len = buffer[6] | buffer[7] << 8
            frame_len = header_len + payload_len + 2
            if len(buffer) < frame_len:
                break
            frame = bytes(buffer[:frame_len])
            del buffer[:frame_len]
            if crc16_modbus(frame[:-2]) != frame[-2] | frame[-1] << 8:
                continue
            message = InsoleResp.FromString(frame[header_len:-2])
            rendered = json_format.MessageToDict(message)
            if message.HasField("sensor_data") and message.sensor_data.HasField("imu_data"):
                rendered["sensorData"]["imuData"].update(self.derived(message.sensor_data.imu_data))
            texts.append(json.dumps(rendered, sort_keys=True, separators=(",", ":")))
        return texts

    @staticmethod
    def derived(imu):
        acc_scale = imu.acc_scale or 0.48828125
        gyro_scale = imu.gyro_scale or 0.06103515625
        values = {}
        for axis, acc, raw, gyro in (("x", imu.acc_x, imu.raw_acc_x, imu.gyro_x), ("y", imu.acc_y, imu.raw_acc_y, imu.gyro_y),
                                     ("z", imu.acc_z, imu.raw_acc_z, imu.gyro_z)):
            mg = f32(f32(acc or raw) * acc_scale)
            dps = f32(f32(gyro) * gyro_scale)
            values["acc%sMg" % axis.upper()] = values["acc_%s_mg" % axis] = mg
            values["gyro%sDps" % axis.upper()] = values["gyro_%s_dps" % axis] = dps
        return values


# ---- measurement --------------------------------------------------------------------------------

def messages_per_second(make_receiver, chunks, frames, rounds):
    """Best of `rounds` passes over the whole stream, each with a fresh receiver, in CPU time (the
    machine may be shared, and both sides run on this one thread)."""
    best = float("inf")
    for _ in range(rounds):
        push = make_receiver().push
        started = time.process_time()
        received = 0
        for chunk in chunks:
            received += len(push(chunk))
        elapsed = time.process_time() - started
        assert received == frames, (received, frames)
        best = min(best, elapsed)
    return frames / best


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--frames", type=int, default=2000)
    options.add_argument("--rounds", type=int, default=5)
    args = options.parse_args()

    stream = b"".join(frame_of(typical_sample(seq)) for seq in range(args.frames))
    chunks = [stream[at : at + NOTIFICATION_LEN] for at in range(0, len(stream), NOTIFICATION_LEN)]
    # Same texts but for the float scales, which the protobuf JSON mapping rounds to single precision.
    [kit_text] = ro_zirazi_dor.StreamParser().push(frame_of(typical_sample(0)))
    [peer_text] = ProtobufPipeline().push(frame_of(typical_sample(0)))
    assert json.loads(kit_text).keys() == json.loads(peer_text).keys()

    kit = messages_per_second(ro_zirazi_dor.StreamParser, chunks, args.frames, args.rounds)
    peer = messages_per_second(ProtobufPipeline, chunks, args.frames, args.rounds)
    print("typical sensor frames of %d bytes, %d-byte notifications, Python %s, protobuf %s (%s)"
          % (len(stream) // args.frames, NOTIFICATION_LEN, sys.version.split()[0],
             __import__("google.protobuf").protobuf.__version__, api_implementation()))
    print("StreamParser.push:          %12.0f messages/s" % kit)
    print("protobuf + json pipeline:   %12.0f messages/s" % peer)
    print("ratio:                      %12.1fx" % (kit / peer))


def api_implementation():
    from google.protobuf.internal import api_implementation as implementation

    return implementation.Type()


if __name__ == "__main__":
    main()
