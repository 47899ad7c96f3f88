"""The examples run on every Python the module serves: each one compiles, and the BLE host, whose
--help needs no Bluetooth stack, imports its helpers and prints its usage."""

import os
import py_compile
import subprocess
import sys

import pytest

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
