"""The BLE host examples run as a user runs them, against virtual insoles: bumble_host.py on its own
LocalLink, bleak_host.py through bleak backends over bumble. They write to an insole's firmware
update only when asked to, and --help does nothing else."""

import collections
import os
import re
import runpy
import subprocess
import sys

import pytest
import ro_zirazi_dor as zd
from air import ADDRESSES
from bleak_on_bumble import BlueZLikeClient, ConnectedMtuClient, Radio, use_radio
from conftest import ROOT
from virtual_insole.device_model import InsoleModel
from virtual_insole.firmware_update import Behaviour

EXAMPLES = os.path.join(ROOT, "examples")
IMAGE = bytes(range(250)) * 8  # 2000 bytes

# Runs an example with its arguments where importing bleak fails and opening a bumble device or
# transport ends the program.
GUARDED_RUN = """
import runpy, sys
import bumble.device, bumble.transport
def touched(*args, **kwargs):
    raise SystemExit("a Bluetooth device was opened")
bumble.device.Device.__init__ = touched
bumble.transport.open_transport = touched
sys.modules["bleak"] = None
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")
"""


@pytest.mark.parametrize("example", ["bumble_host.py", "bleak_host.py"])
def test_help_prints_the_usage_and_touches_no_device(example):
    ran = subprocess.run(
        [sys.executable, "-c", GUARDED_RUN, os.path.join(EXAMPLES, example), "--help"],
        capture_output=True, text=True, timeout=60, cwd=EXAMPLES,
    )
    assert (ran.returncode, ran.stderr) == (0, "")
    assert ran.stdout.startswith("usage: " + example) and "--update FILE" in ran.stdout


def record_requests(monkeypatch):
    """{side name: [InsoleReq]}: every request a virtual insole takes from now on."""
    requests = {}
    answer = InsoleModel.answer

    def recording_answer(model, request):
        requests.setdefault(model.side.name, []).append(request)
        return answer(model, request)

    monkeypatch.setattr(InsoleModel, "answer", recording_answer)
    return requests


def run_example(monkeypatch, example, arguments):
    """Runs the example as its command line would; its exit status."""
    path = os.path.join(EXAMPLES, example)
    monkeypatch.setattr(sys, "argv", [path] + arguments)
    with pytest.raises(SystemExit) as exit:
        runpy.run_path(path, run_name="__main__")
    return exit.value.code


def uploaded_image(requests):
    """The bytes the firmware update data commands carried, joined by offset."""
    image = bytearray()
    for request in requests:
        if request.HasField("ota_data"):
            data = request.ota_data
            image[data.offset : data.offset + len(data.data)] = data.data
    return bytes(image)


def ota_requests(requests):
    return [r for r in requests if r.HasField("ota_command") or r.HasField("ota_data")]


# (example, the bleak backend that reaches the virtual insoles, whether it is asked to update);
# bumble_host.py starts virtual insoles of its own when given no transport.
RUNS = [
    pytest.param("bumble_host.py", None, False, id="bumble host"),
    pytest.param("bumble_host.py", None, True, id="bumble host --update"),
    pytest.param("bleak_host.py", BlueZLikeClient, False, id="bleak host on BlueZ"),
    pytest.param("bleak_host.py", ConnectedMtuClient, True, id="bleak host --update elsewhere"),
]


@pytest.mark.parametrize("example, bleak_client, update", RUNS)
def test_a_host_example_updates_the_left_insole_only_when_asked(monkeypatch, capsys, tmp_path, example, bleak_client, update):
    image_file = tmp_path / "image.bin"
    image_file.write_bytes(IMAGE)
    requests = record_requests(monkeypatch)
    radio = None if bleak_client is None else Radio()
    if radio is not None:
        use_radio(monkeypatch, radio, bleak_client)

    status = run_example(monkeypatch, example, ["--update", str(image_file)] if update else [])

    assert status == 0
    for name in ("left", "right"):
        # Each insole was told to start and to stop streaming.
        assert [r.stream_control.command for r in requests[name] if r.HasField("stream_control")] == [1, 2]
    assert ota_requests(requests["right"]) == [] and bool(ota_requests(requests["left"])) == update
    assert uploaded_image(requests["left"]) == (IMAGE if update else b"")
    if radio is not None:
        assert f"left insole at {ADDRESSES['left']}, ATT MTU 517" in capsys.readouterr().out
        # Within the MTU and the largest attribute value; a firmware chunk fills a write.
        largest_write = max(max(lengths) for lengths in radio.writes.values())
        assert largest_write == 512 if update else largest_write < 512


def drop_one_notification(monkeypatch, device_id, number):
    """The kit never receives notification `number` (from 1) of `device_id`, as if its receive path lost it."""
    feed, seen = zd.feed_received_data, collections.Counter()

    def losing_feed(fed_id, data):
        seen[fed_id] += 1
        if (fed_id, seen[fed_id]) != (device_id, number):
            feed(fed_id, data)

    monkeypatch.setattr(zd, "feed_received_data", losing_feed)


CUT_SAMPLE = 60
CHECKED_INSOLES = {"update_behaviour": Behaviour.IN_TURN, "cut_sample": CUT_SAMPLE}
CHECK_RUNS = [
    pytest.param(CHECKED_INSOLES, None, 0, ["check passed"], id="insoles in turn, one cut each"),
    pytest.param(
        {},
        None,
        1,
        [
            "left: no link was cut in the middle of a frame (0 dropped between frames)",
            "right: update 2, where the insole should refuse it, ended in state 6 (Upgrade completed successfully!), not 7",
            "left: update 4, where the insole should drop the link during it, ended in state 6",
        ],
        id="insoles that accept every update and never cut",
    ),
    pytest.param(CHECKED_INSOLES, ("left", 100), 1, ["left, C callbacks: samples lost away from a dropped link: #"], id="a kit that loses a notification"),
]


@pytest.mark.parametrize("insole_options, lost_notification, expected_status, expected_lines", CHECK_RUNS)
def test_the_bleak_host_check_passes_only_when_every_sample_and_update_ending_is_right(
    monkeypatch, capsys, insole_options, lost_notification, expected_status, expected_lines
):
    radio = Radio(**insole_options)
    use_radio(monkeypatch, radio, BlueZLikeClient)
    if lost_notification is not None:
        drop_one_notification(monkeypatch, *lost_notification)

    status = run_example(monkeypatch, "bleak_host.py", ["--check"])

    out = capsys.readouterr().out
    assert status == expected_status, out
    for line in expected_lines:
        assert line in out
    # Four updates each, whichever way the insoles end them; the accepting one counts them.
    assert {name: insole.model.update.completed_updates for name, insole in radio.insoles.items()} == (
        {"left": 1, "right": 1} if insole_options else {"left": 4, "right": 4}
    )
    if insole_options and lost_notification is None:
        for name in ("left", "right"):
            assert f"{name}: link cut in the middle of sample #{CUT_SAMPLE}, made again" in out
            assert f"{name}: updates: accept 6 (Upgrade completed successfully!), refuse 7" in out
        assert max(max(lengths) for lengths in radio.writes.values()) == 512


@pytest.mark.parametrize("example, bleak_client", [("bumble_host.py", None), ("bleak_host.py", BlueZLikeClient)])
def test_a_host_example_shows_each_insoles_load_in_newtons(monkeypatch, capsys, example, bleak_client):
    if bleak_client is not None:
        use_radio(monkeypatch, Radio(), bleak_client)
    assert run_example(monkeypatch, example, []) == 0
    figures = capsys.readouterr().out.split("\r")[-1]
    # The virtual insoles send resistances, calibrated by the side each one advertised.
    for name in ("left", "right"):
        assert re.search(rf"{name}: #\d+ +[\d.]+/s load +[1-9]\d*\.\d N", figures), figures
