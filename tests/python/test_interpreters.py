"""The module serves one interpreter of a process at a time: a second load while the first lives is
refused and leaves the first untouched; a load after the first one's interpreter finalized works."""

import os
import sys
import textwrap

import pytest
from conftest import run_python

pytestmark = pytest.mark.skipif(
    sys.version_info[:2] not in ((3, 12), (3, 13)), reason="uses the private sub-interpreter module of 3.12 and 3.13"
)

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))

# run_in_sub_interpreter(kind, code) runs code in a new sub-interpreter and destroys it: "legacy"
# shares the main one's GIL and checks nothing about extension modules, "isolated" does.
# try_import() has a sub-interpreter import the module and register a callable; it returns its
# verdict. Nothing here imports the module in the main interpreter.
PRELUDE = """
import sys
sys.path.insert(0, {tests_dir!r})
from frames import frame
try:
    import _interpreters
    def run_in_sub_interpreter(kind, code):
        interpreter = _interpreters.create(kind)
        failure = _interpreters.exec(interpreter, code)
        _interpreters.destroy(interpreter)
        assert failure is None, failure
except ImportError:
    import _xxsubinterpreters
    def run_in_sub_interpreter(kind, code):
        interpreter = _xxsubinterpreters.create(isolated=kind == "isolated")
        _xxsubinterpreters.run_string(interpreter, code)
        _xxsubinterpreters.destroy(interpreter)
IMPORT = '''
try:
    import ro_zirazi_dor as zd
    zd.register_device_event_callback(lambda device_id, event: None)
    verdict = "loaded"
except ImportError as error:
    verdict = "refused: " + str(error)
with open({verdict_path!r}, "w") as out:
    out.write(verdict)
'''
def try_import(kind):
    run_in_sub_interpreter(kind, IMPORT)
    with open({verdict_path!r}) as verdict:
        return verdict.read()
def device_event_frame(timestamp_ms, event_type):
    return frame(bytes([0xFA, 0x01, 4, 0x08, timestamp_ms, 0x10, event_type]))
"""


def run_program(body, tmp_path):
    prelude = PRELUDE.format(tests_dir=TESTS_DIR, verdict_path=str(tmp_path / "verdict"))
    result = run_python(prelude + textwrap.dedent(body))
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


def test_a_second_load_is_refused_and_leaves_the_first_working(tmp_path):
    lines = run_program(
        """
        import ro_zirazi_dor as zd
        events = []
        zd.register_device_event_callback(lambda device_id, event: events.append(event["event_type"]))
        print(try_import("legacy"))
        print(try_import("isolated"))
        zd.feed_received_data("main", device_event_frame(1, 6))
        print(events)
        """,
        tmp_path,
    )
    assert lines[0] == (
        "refused: ro_zirazi_dor is already loaded by another interpreter of this process; it serves one at a time"
    )
    assert lines[1].startswith("refused: ")
    assert lines[2] == "[6]"


def test_a_load_after_the_first_interpreter_finalized_works(tmp_path):
    lines = run_program(
        """
        print(try_import("legacy"))
        import ro_zirazi_dor as zd
        zd.feed_received_data("main", device_event_frame(1, 6))  # the sub-interpreter's callable is gone with it
        events = []
        zd.register_device_event_callback(lambda device_id, event: events.append(event["event_type"]))
        zd.feed_received_data("main", device_event_frame(2, 7))
        print(events)
        """,
        tmp_path,
    )
    assert lines == ["loaded", "[7]"]
