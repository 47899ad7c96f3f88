"""Python callables as the kit's BLE write, device event and DFU progress callbacks."""

import ctypes
import re
import threading

import pytest
import ro_zirazi_dor as zd
from conftest import device_event_frame, run_python, split_frame, top_level_fields


@pytest.fixture(autouse=True)
def no_callbacks():
    yield
    for register in (zd.register_ble_write_callback, zd.register_device_event_callback,
                     zd.register_dfu_progress_callback):
        register(None)


def test_device_events_fed_one_byte_at_a_time_reach_the_callable():
    events = []
    zd.register_device_event_callback(lambda device_id, event: events.append((device_id, event)))
    stream = device_event_frame(1234, 6) + device_event_frame(0xFFFFFFFF, -1) + device_event_frame(0, 2**31 - 1)
    for i in range(len(stream)):
        zd.feed_received_data("left", stream[i : i + 1])
    assert events == [
        ("left", {"timestamp_ms": 1234, "event_type": 6}),
        ("left", {"timestamp_ms": 4294967295, "event_type": -1}),
        ("left", {"timestamp_ms": 0, "event_type": 2**31 - 1}),
    ]
    assert all(list(event) == ["timestamp_ms", "event_type"] for _, event in events)


def test_feed_accepts_every_byte_sequence_and_converts_before_feeding():
    events = []
    zd.register_device_event_callback(lambda device_id, event: events.append(event["event_type"]))
    frame = device_event_frame(1, 4)
    for data in (frame, bytearray(frame), list(frame), tuple(frame)):
        zd.feed_received_data(device_id="dev", data=data)
    assert events == [4, 4, 4, 4]
    # A bad item anywhere feeds nothing, not even the bytes before it.
    with pytest.raises(OverflowError):
        zd.feed_received_data("dev", list(frame) + [256])
    with pytest.raises(TypeError, match=r"^argument 'data': Can't extract `str` to `Vec`$"):
        zd.feed_received_data("dev", "abc")
    with pytest.raises(TypeError, match=r"^argument 'device_id': "):
        zd.feed_received_data(b"dev", frame)
    assert events == [4, 4, 4, 4]


@pytest.mark.parametrize(
    "call",
    [
        lambda device_id: zd.feed_received_data(device_id, b"\x00"),
        lambda device_id: zd.abort_dfu(device_id),
        lambda device_id: zd.start_dfu(device_id, b"\x00"),
        lambda device_id: zd.start_mock_dfu(device_id),
    ],
)
def test_a_nul_in_a_device_id_names_its_byte_offset(call):
    progress = []
    zd.register_dfu_progress_callback(lambda device_id, report: progress.append(device_id))
    try:
        for device_id, offset in (("ab\0cd", 2), ("\u00e9\u20ac\0", 5)):  # the offset in the UTF-8 bytes
            with pytest.raises(ValueError, match=r"^nul byte found in provided data at position: %d$" % offset):
                call(device_id)
    finally:
        zd.register_dfu_progress_callback(None)
    assert progress == []  # nothing started


def test_registering_none_clears_a_callback_set_through_the_c_face(clib):
    seen = []
    callback_type = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_void_p)
    c_callback = callback_type(lambda device_id, event: seen.append("c"))
    clib.zris_set_device_event_callback(c_callback)
    frame = device_event_frame(1, 1)
    zd.feed_received_data("dev", frame)
    assert seen == ["c"]
    zd.register_device_event_callback(None)
    zd.feed_received_data("dev", frame)
    assert seen == ["c"]
    zd.register_device_event_callback(lambda device_id, event: seen.append("python"))
    zd.feed_received_data("dev", frame)
    zd.register_device_event_callback(cb=None)
    zd.feed_received_data("dev", frame)
    assert seen == ["c", "python"]


def test_a_callable_may_replace_its_own_registration_while_it_runs():
    seen = []

    def first(device_id, event):
        seen.append("first")
        zd.register_device_event_callback(lambda device_id, event: seen.append("second"))

    zd.register_device_event_callback(first)
    zd.feed_received_data("dev", device_event_frame(1, 1) * 2)
    assert seen == ["first", "second"]


def test_an_update_writes_from_its_own_thread_and_a_host_abort_ends_it():
    first_write = threading.Event()
    ended = threading.Event()
    writes, reports = [], []

    def on_write(device_id, data):
        writes.append((device_id, data, threading.get_ident()))
        first_write.set()

    def on_progress(device_id, progress):
        reports.append(progress)
        if progress["state"] >= 6:
            ended.set()

    zd.register_ble_write_callback(on_write)
    zd.register_dfu_progress_callback(on_progress)
    zd.start_dfu("abort-me", bytearray(1000))
    assert first_write.wait(10)
    zd.abort_dfu(device_id="abort-me")
    assert ended.wait(10)
    device_id, frame, thread = writes[0]
    assert type(device_id) is str and type(frame) is bytes
    assert device_id == "abort-me" and thread != threading.get_ident()
    # The start command: msg_id from the update counter, then the size (1000) and CRC-32 of 1000 zero bytes.
    fields = top_level_fields(split_frame(frame)[1])
    assert [number for number, _ in fields] == [1, 50]
    assert fields[1][1].hex() == "92030a080110e8071880afac30"
    assert [r["state"] for r in reports] == [0, 1, 2, 8]
    assert reports[-1]["message"] == "OTA Aborted by device"


def test_a_simulated_update_reports_through_dicts_until_completion():
    ended = threading.Event()
    reports = []
    writes = []

    def on_progress(device_id, progress):
        reports.append((device_id, progress))
        if progress["state"] >= 6:
            ended.set()

    zd.register_ble_write_callback(lambda device_id, data: writes.append(data))
    zd.register_dfu_progress_callback(on_progress)
    zd.start_mock_dfu("mock")
    zd.start_dfu("mock", [0] * 1000)
    assert ended.wait(30)
    assert all(device_id == "mock" for device_id, _ in reports)
    progress = [p for _, p in reports]
    assert all(list(p) == ["state", "percentage", "speed_kbps", "eta_secs", "message"] for p in progress)
    assert all(type(p["state"]) is int and type(p["message"]) is str for p in progress)
    assert all(type(p[key]) is float for p in progress for key in ("percentage", "speed_kbps", "eta_secs"))
    upload = "Firmware upload complete. Verifying..."
    assert [(p["state"], p["percentage"], p["message"]) for p in progress] == (
        [(0, 0.0, "Loading firmware..."), (1, 0.0, "Calculating CRC32 checksum..."),
         (2, 0.0, "Initiating OTA handshake..."),
         (3, 51.2, "Uploading offset: 0"), (3, 100.0, "Uploading offset: 512")]
        + [(4, 100.0, upload)] * 19
        + [(4, 100.0, "Verifying image on device..."),
           (5, 100.0, "Verification success. Rebooting device..."),
           (6, 100.0, "Upgrade completed successfully!")]
    )
    assert progress[3]["speed_kbps"] > 0 and progress[3]["eta_secs"] > 0
    # start, two chunks, 19 verify commands, reboot
    assert len(writes) == 23


LOGGED_ERRORS = r"""
import ctypes, time, threading
import ro_zirazi_dor as zd
ctypes.CDLL(zd.__file__).zris_initialize_logging(1)
{body}
print("still running", flush=True)
"""

EVENTS_BODY = r"""
from conftest import device_event_frame
def fails(device_id, event):
    raise ValueError("x")
zd.register_device_event_callback(fails)
zd.feed_received_data("dev", device_event_frame(1, 1) * 2)
zd.register_device_event_callback(5)
zd.feed_received_data("dev", device_event_frame(1, 1))
"""

UPDATE_BODY = r"""
wrote = threading.Event()
def fails_writing(device_id, data):
    wrote.set()
    raise KeyError(device_id)
def fails_reporting(device_id, progress):
    raise RuntimeError(progress["state"])
zd.register_ble_write_callback(fails_writing)
zd.register_dfu_progress_callback(fails_reporting)
zd.start_dfu("dev", b"\x01")
wrote.wait(10)
zd.register_dfu_progress_callback(None)
zd.abort_dfu("dev")
"""

TRACEBACK = r"Some\(<traceback object at 0x[0-9a-f]+>\)"
PREFIX = r"\[Rust\]\[ERROR\]\[python\] Error calling Python "


def test_an_exception_in_a_callable_is_logged_and_swallowed():
    tests_dir = __file__.rsplit("/", 1)[0]
    events = run_python(f"import sys; sys.path.insert(0, {tests_dir!r})" + LOGGED_ERRORS.format(body=EVENTS_BODY))
    assert events.returncode == 0 and events.stderr == ""
    lines = events.stdout.splitlines()
    assert len(lines) == 4
    value_error = PREFIX + r"device event callback: PyErr \{ type: <class 'ValueError'>, value: ValueError\('x'\), traceback: " + TRACEBACK + r" \}"
    assert re.fullmatch(value_error, lines[0]) and re.fullmatch(value_error, lines[1])
    assert lines[2] == (
        "[Rust][ERROR][python] Error calling Python device event callback: PyErr { type: <class 'TypeError'>, "
        "value: TypeError(\"'int' object is not callable\"), traceback: None }"
    )
    assert lines[3] == "still running"

    update = run_python(LOGGED_ERRORS.format(body=UPDATE_BODY))
    assert update.returncode == 0 and update.stderr == ""
    lines = update.stdout.splitlines()
    progress = [
        re.fullmatch(PREFIX + r"DFU progress callback: PyErr \{ type: <class 'RuntimeError'>, value: RuntimeError\((\d)\), traceback: " + TRACEBACK + r" \}", line)
        for line in lines[:3]
    ]
    assert [match.group(1) for match in progress if match] == ["0", "1", "2"]
    assert re.fullmatch(PREFIX + r"BLE write callback: PyErr \{ type: <class 'KeyError'>, value: KeyError\('dev'\), traceback: " + TRACEBACK + r" \}", lines[3])
    assert lines[-1] == "still running"
