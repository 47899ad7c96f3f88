"""The examples run on every Python the module serves: each one compiles; the BLE host, whose
--help needs no Bluetooth stack, imports its helpers and prints its usage; and the stream its
checking mode expects is the kit's mock stream."""

import os
import py_compile
import subprocess
import sys
import time

import pytest
import ro_zirazi_dor

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")


@pytest.mark.parametrize("name", sorted(name for name in os.listdir(EXAMPLES) if name.endswith(".py")))
def test_the_example_compiles(name, tmp_path):
    py_compile.compile(os.path.join(EXAMPLES, name), cfile=str(tmp_path / "compiled.pyc"), doraise=True)


def test_the_bleak_host_prints_its_usage_without_a_bluetooth_stack():
    result = subprocess.run(
        [sys.executable, os.path.join(EXAMPLES, "bleak_host.py"), "--help"], capture_output=True, text=True, timeout=60
    )
    assert (result.returncode, result.stderr) == (0, "")
    assert "--update FILE" in result.stdout


def test_the_kit_mock_stream_is_the_stream_the_bleak_host_check_expects(monkeypatch):
    # bleak_host.py --check holds what virtual insoles stream against mock_stream_values: the
    # kit's own mock stream, through its C callbacks, must be that stream as well.
    monkeypatch.syspath_prepend(EXAMPLES)
    from c_records import CRecords
    from mock_stream_values import expected_sample
    from sample_checks import c_samples

    first = 10
    device_ids = {"check left": ro_zirazi_dor.DEVICE_LEFT, "check right": ro_zirazi_dor.DEVICE_RIGHT}
    with CRecords() as records:
        for device_id in device_ids:
            records.lib.zris_start_mock_stream(device_id.encode())
        deadline = time.monotonic() + 30
        while any(len(records.battery.get(device_id, [])) < first for device_id in device_ids) and time.monotonic() < deadline:
            time.sleep(0.02)
        records.lib.zris_stop_mock_stream()
    for device_id, side in device_ids.items():
        assert c_samples(records, device_id)[0][:first] == [expected_sample(side, seq_num) for seq_num in range(1, first + 1)]
