"""StreamParser: bytes in, one JSON text per response out, with receive statistics."""

import json
import os
import random
import sys
import textwrap

import pytest
import ro_zirazi_dor as zd
from conftest import run_python
from insole_peer import InsoleResp, expected_json, frame, frame_of

STATS_KEYS = [
    "frames_received", "crc_errors", "protobuf_errors", "dropped_bytes", "buffer_overflows",
    "packets_lost", "sequence_discontinuities", "last_seq", "buffered_bytes",
]
UNDECODABLE = b"\x08"  # a msg_id whose varint never ends
UNDECODABLE_ERROR = "failed to decode Protobuf message: InsoleResp.msg_id: invalid varint"


def battery(msg_id, status=1):
    message = InsoleResp(msg_id=msg_id)
    message.battery_data.battery_pct = 80
    message.battery_data.voltage_mv = 3900
    message.battery_data.status = status
    return message


def sample(seq_num):
    message = InsoleResp()
    message.sensor_data.seq_num = seq_num
    message.sensor_data.device_id = 2
    return message


def stats_of(parser, **changed):
    """stats() as it should read: everything 0 (last_seq None) but the given counters."""
    expected = dict.fromkeys(STATS_KEYS, 0)
    expected["last_seq"] = None
    expected.update(changed)
    return expected


def test_class_surface():
    # Before 3.10 the interpreter drops the signature line from the doc of a class made by PyType_FromSpec.
    if sys.version_info >= (3, 10):
        assert zd.StreamParser.__text_signature__ == "(strict_crc=False, legacy_pressure_fallback=True)"
    assert zd.StreamParser.push.__text_signature__ == "($self, data)"
    for name in ("stats", "reset_stats", "reset", "buffered_len"):
        assert getattr(zd.StreamParser, name).__text_signature__ == "($self)"
    parser = zd.StreamParser(True, legacy_pressure_fallback=False)
    assert list(parser.stats()) == STATS_KEYS
    assert not hasattr(parser, "buffer") and not hasattr(parser, "strict_crc")


@pytest.mark.parametrize("args, kwargs", [((1,), {}), ((), {"legacy_pressure_fallback": None}), ((), {"strict": True})])
def test_constructor_refuses_anything_but_bools(args, kwargs):
    with pytest.raises(TypeError):
        zd.StreamParser(*args, **kwargs)


def test_a_battery_message_and_an_empty_message_render_compact_sorted_json():
    parser = zd.StreamParser()
    texts = parser.push(frame_of(battery(5)) + frame(b""))
    assert texts == [
        '{"batteryData":{"batteryPct":80,"status":"BATTERY_STATUS_CHARGING","voltageMv":3900},"msgId":5}',
        "{}",
    ]


def test_frame_one_byte_per_push():
    parser = zd.StreamParser()
    data = frame_of(battery(1))
    for i in range(len(data) - 1):
        assert parser.push(data[i : i + 1]) == []
        assert parser.buffered_len() == i + 1
    assert len(parser.push(data[-1:])) == 1
    assert parser.stats() == stats_of(parser, frames_received=1)


@pytest.mark.parametrize(
    "strict_crc, texts, counters",
    [(False, 1, {"crc_errors": 1, "frames_received": 1}), (True, 0, {"crc_errors": 1})],
)
def test_bad_crc(strict_crc, texts, counters):
    parser = zd.StreamParser(strict_crc=strict_crc)
    assert len(parser.push(frame_of(battery(1), good_crc=False))) == texts
    assert parser.stats() == stats_of(parser, **counters)


@pytest.mark.parametrize(
    "seqs, discontinuities, lost",
    [
        ([10, 11, 15], 1, 3),
        ([10, 10], 1, 0),
        ([10, 2000], 1, 0),
        ([10, 1010], 1, 999),
        ([10, 1011], 1, 0),
        ([10, 9], 1, 0),
        ([4294967295, 0], 0, 0),
        ([4294967294, 1], 1, 2),
    ],
)
def test_sequence_tracking(seqs, discontinuities, lost):
    parser = zd.StreamParser()
    parser.push(b"".join(frame_of(sample(seq)) for seq in seqs))
    assert parser.stats() == stats_of(
        parser, frames_received=len(seqs), sequence_discontinuities=discontinuities, packets_lost=lost, last_seq=seqs[-1]
    )


def test_sequence_gap_logs_one_warning():
    code = textwrap.dedent(
        """
        import ctypes, sys
        import ro_zirazi_dor as zd
        sys.path.insert(0, %r)
        from insole_peer import InsoleResp, frame_of
        ctypes.CDLL(zd.__file__).zris_initialize_logging(2)
        parser = zd.StreamParser()
        for seq in (10, 11, 15):
            message = InsoleResp()
            message.sensor_data.seq_num = seq
            parser.push(frame_of(message))
        """
        % sys.path[0]
    )
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "[Rust][WARN][python] [ro_zirazi_dor] Python Insole SeqNum not continuous: 11 -> 15 (diff 4)\n"


def test_reset_stats_keeps_the_buffer_and_reset_empties_it():
    parser = zd.StreamParser()
    partial = frame_of(sample(1))[:7]
    parser.push(frame_of(sample(10)) + partial)
    parser.reset_stats()
    assert parser.stats() == stats_of(parser, buffered_bytes=7)
    parser.push(frame_of(sample(50))[7:])  # completes a frame of sample 1 with the wrong tail
    parser.reset_stats()
    parser.push(frame_of(sample(99)))
    assert parser.stats() == stats_of(parser, frames_received=1, last_seq=99)  # no discontinuity after reset_stats

    parser.push(partial)
    parser.reset()
    assert parser.buffered_len() == 0
    assert parser.stats() == stats_of(parser)


@pytest.mark.parametrize("fallback, pressure_key", [(True, {"pressure": [1, 2, 3]}), (False, {})])
def test_legacy_pressure_fallback(fallback, pressure_key):
    message = sample(1)
    message.sensor_data.pressure_data.raw_pressure.extend([1, 2, 3])
    [text] = zd.StreamParser(legacy_pressure_fallback=fallback).push(frame_of(message))
    assert json.loads(text)["sensorData"]["pressureData"] == {"rawPressure": [1, 2, 3], **pressure_key}


def test_raw_acceleration_with_the_default_scale():
    message = sample(1)
    message.sensor_data.imu_data.raw_acc_x = 2048
    [text] = zd.StreamParser().push(frame_of(message))
    assert '"accXMg":1000.0' in text and '"acc_x_mg":1000.0' in text


def test_enum_without_a_name_raises_after_counting():
    parser = zd.StreamParser()
    with pytest.raises(ValueError, match="^Invalid variant 7$"):
        parser.push(frame_of(battery(1, status=7)))
    assert parser.stats() == stats_of(parser, frames_received=1)


def test_undecodable_payload_raises_the_decoder_text():
    parser = zd.StreamParser()
    with pytest.raises(ValueError) as raised:
        parser.push(frame(UNDECODABLE))
    assert str(raised.value) == UNDECODABLE_ERROR
    assert parser.stats() == stats_of(parser, frames_received=1, protobuf_errors=1)


def msg_ids(texts):
    return [json.loads(text)["msgId"] for text in texts]


def test_a_failing_push_returns_every_text_on_the_exception():
    parser = zd.StreamParser()
    chunk = b"".join(frame_of(battery(i)) for i in (1, 2)) + frame(UNDECODABLE) + b"\x00\x01"
    chunk += b"".join(frame_of(battery(i)) for i in (3, 4)) + frame_of(battery(9, status=4)) + frame_of(battery(5))
    partial = frame_of(battery(6))[:5]
    with pytest.raises(ValueError) as raised:
        parser.push(chunk + partial)
    assert str(raised.value) == UNDECODABLE_ERROR  # the first failure
    assert msg_ids(raised.value.messages) == [1, 2, 3, 4, 5]
    assert parser.stats() == stats_of(parser, frames_received=7, protobuf_errors=1, dropped_bytes=2, buffered_bytes=5)
    assert parser.push(b"") == []
    assert msg_ids(parser.push(frame_of(battery(6))[5:])) == [6]


def test_reset_discards_buffered_bytes():
    parser = zd.StreamParser()
    with pytest.raises(ValueError):
        parser.push(frame_of(battery(1)) + frame(UNDECODABLE) + frame_of(battery(2))[:6])
    parser.reset()
    assert parser.push(frame_of(battery(3))) == [json.dumps(expected_json(battery(3)), separators=(",", ":"), sort_keys=True)]


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="reads the resident size from /proc")
def test_a_failing_frame_in_every_push_keeps_memory_flat():
    parser = zd.StreamParser()
    good, failing = frame_of(battery(1)), frame(UNDECODABLE)
    chunk = good + failing
    text = json.dumps(expected_json(battery(1)), separators=(",", ":"), sort_keys=True)

    def push_many(count):
        for _ in range(count):
            try:
                parser.push(chunk)
            except ValueError as error:
                assert error.messages == [text]
            else:
                raise AssertionError("no exception")

    push_many(1000)
    before = resident_bytes()
    push_many(100_000)
    # Texts held back push after push would come to about 18 MiB. AddressSanitizer keeps freed
    # memory in quarantine, so under it the resident size says nothing.
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        assert resident_bytes() - before < 2 * 1024 * 1024
    assert parser.stats() == stats_of(parser, frames_received=202_000, protobuf_errors=101_000)


class Chunk(bytes):
    pass


@pytest.mark.parametrize("data", [bytearray(b"VLMR"), memoryview(b"VLMR"), [86, 76], "VLMR", None])
def test_push_takes_bytes_only(data):
    parser = zd.StreamParser()
    parser.push(b"VL")
    with pytest.raises(TypeError, match="^argument 'data': "):
        parser.push(data)
    assert parser.buffered_len() == 2
    # The kept prefix and a bytes subclass complete the frame.
    assert len(parser.push(data=Chunk(frame_of(battery(1))[2:]))) == 1


# ---- property test against the protobuf runtime ------------------------------------------------

SCALARS = {
    "int32": lambda rng: rng.choice([0, 1, -1, 2**31 - 1, -(2**31), rng.randint(-5000, 5000)]),
    "uint32": lambda rng: rng.choice([0, 1, 2**32 - 1, rng.randint(0, 100000)]),
    "uint64": lambda rng: rng.choice([0, 1, 2**64 - 1, 2**53 + 1, rng.getrandbits(64)]),
    "bool": lambda rng: rng.random() < 0.5,
    "float": lambda rng: rng.choice(
        [0.0, 0.5, 0.48828125, -1.25, 1e-7, 1e-5, 3.0e38, 1e16, float("nan"), float("inf"), -float("inf"),
         rng.uniform(-1e6, 1e6)]
    ),
    "string": lambda rng: "".join(rng.choice("aZ09 _\"\\/\x00\x07\n\x1f\x7féλ🙂") for _ in range(rng.randint(0, 8))),
}


def random_fields(message, rng, depth=0):
    """Sets a random subset of the message's fields, recursing into sub-messages, enums named only."""
    for field in message.DESCRIPTOR.fields:
        if rng.random() < 0.4:
            continue
        if field.message_type is not None:
            if depth < 4:
                random_fields(getattr(message, field.name), rng, depth + 1)
                getattr(message, field.name).SetInParent()
        elif field.enum_type is not None:
            setattr(message, field.name, rng.choice(field.enum_type.values).number)
        elif field.label == field.LABEL_REPEATED:
            getattr(message, field.name).extend(SCALARS["int32"](rng) for _ in range(rng.choice([0, 1, 3, 48, 49])))
        else:
            kind = {1: "float", 2: "float", 8: "bool", 9: "string", 4: "uint64", 13: "uint32"}.get(field.type, "int32")
            setattr(message, field.name, SCALARS[kind](rng))


def sequence_counts(seqs):
    """The sequence counters for the seq_nums of decoded sensor data, in order."""
    discontinuities = lost = 0
    for prev, seq in zip(seqs, seqs[1:]):
        diff = (seq - prev) % 2**32
        if diff != 1:
            discontinuities += 1
            if 2 <= diff <= 1000:
                lost += diff - 1
    return {"sequence_discontinuities": discontinuities, "packets_lost": lost, "last_seq": seqs[-1] if seqs else None}


def random_stream(rng, strict_crc, fallback):
    """Stream bytes, the outcomes a parser must deliver in order, and its final statistics."""
    stream, outcomes, seqs = [], [], []
    counts = dict.fromkeys(["frames_received", "crc_errors", "protobuf_errors", "dropped_bytes"], 0)
    seq = rng.getrandbits(32)
    for _ in range(rng.randint(1, 40)):
        kind = rng.choices(["message", "garbage", "undecodable", "bad enum"], [12, 3, 1, 1])[0]
        if kind == "garbage":
            junk = bytes(rng.choice([b for b in range(256) if b != ord("V")]) for _ in range(rng.randint(1, 20)))
            stream.append(junk)
            counts["dropped_bytes"] += len(junk)
            continue
        good_crc = rng.random() < 0.85
        counts["crc_errors"] += not good_crc
        decoded = good_crc or not strict_crc
        counts["frames_received"] += decoded
        if kind == "undecodable":
            stream.append(frame(UNDECODABLE, good_crc))
            counts["protobuf_errors"] += decoded
            if decoded:
                outcomes.append(("error", UNDECODABLE_ERROR))
            continue
        message = InsoleResp()
        random_fields(message, rng)
        if rng.random() < 0.6:
            seq = (seq + rng.choice([1] * 8 + [0, 2, 5, 1001, 2**31])) % 2**32
            message.sensor_data.seq_num = seq
        if kind == "bad enum":
            number = rng.choice([9, 42, -1])
            message.err_code = number
        stream.append(frame_of(message, good_crc))
        if not decoded:
            continue
        if message.HasField("sensor_data"):
            seqs.append(message.sensor_data.seq_num)
        if kind == "bad enum":
            outcomes.append(("error", "Invalid variant %d" % number))
        else:
            outcomes.append(("text", expected_json(message, fallback)))
    stream.append(frame_of(battery(1)))  # garbage at the very end would stay buffered as a possible magic
    counts["frames_received"] += 1
    outcomes.append(("text", expected_json(battery(1))))
    stats = dict(counts, buffer_overflows=0, buffered_bytes=0, **sequence_counts(seqs))
    return b"".join(stream), outcomes, stats


@pytest.mark.parametrize("seed", range(60))
def test_random_streams_match_the_protobuf_runtime(seed):
    rng = random.Random(seed)
    strict_crc, fallback = rng.random() < 0.5, rng.random() < 0.5
    data, expected, stats = random_stream(rng, strict_crc, fallback)
    parser = zd.StreamParser(strict_crc, fallback)
    delivered, at = [], 0

    def push(chunk):
        try:
            texts = parser.push(chunk)
        except ValueError as error:
            texts = error.messages
            failures.append(str(error))
        delivered.extend(json.loads(text) for text in texts)

    failures = []
    while at < len(data):
        size = rng.choice([1, 2, 7, 20, 244, 512, rng.randint(1, 2000)])
        push(data[at : at + size])
        at += size
    assert delivered == [value for want, value in expected if want == "text"]
    # A push raises the first of its failures only.
    errors = [value for want, value in expected if want == "error"]
    assert failures[:1] == errors[:1] and set(failures) <= set(errors) and len(failures) <= len(errors)
    assert parser.stats() == {key: stats[key] for key in STATS_KEYS}


def test_stats_leaks_nothing_when_memory_runs_out():
    testcapi = pytest.importorskip("_testcapi")
    parser = zd.StreamParser()

    def stats_with_failing_allocations():
        for start in range(1, 12):
            for _ in range(100):
                testcapi.set_nomemory(start, 0)
                try:
                    parser.stats()
                except MemoryError:
                    pass
                finally:
                    testcapi.remove_mem_hooks()

    stats_with_failing_allocations()
    before = sys.getrefcount(None)  # last_seq is None: a lost reference shows here (before 3.12)
    stats_with_failing_allocations()
    assert sys.getrefcount(None) - before < 100
