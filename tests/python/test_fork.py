"""A child of os.fork() that exits normally does not wait for callbacks running in its parent."""

from conftest import run_python

# The parent's update thread is inside a Python callback when the process forks; the child, which
# has no such thread, exits through the interpreter's exit hooks.
FORK_DURING_CALLBACK = """
import os, sys, threading, time, warnings
import ro_zirazi_dor as zd
warnings.simplefilter("ignore", DeprecationWarning)  # forking with threads running is the point
inside, release = threading.Event(), threading.Event()
def on_progress(device_id, progress):
    inside.set()
    release.wait(30)
zd.register_ble_write_callback(lambda *args: None)
zd.register_dfu_progress_callback(on_progress)
zd.start_dfu("fork", bytes(64))
assert inside.wait(10), "no progress report"
pid = os.fork()
if pid == 0:
    sys.exit(0)
deadline = time.monotonic() + 10
while time.monotonic() < deadline:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    time.sleep(0.01)
else:
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    print("child hung at exit")
release.set()
zd.abort_dfu("fork")
sys.exit(0 if done and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0 else 1)
"""


def test_forked_child_exits_while_the_parent_runs_a_callback():
    result = run_python(FORK_DURING_CALLBACK)
    assert result.returncode == 0, result.stdout + result.stderr
