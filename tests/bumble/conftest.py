"""The kit over a real Bluetooth stack: virtual insoles (tools/virtual-insole) and the bumble host
example (examples/bumble_host.py) on one in-process LocalLink, the host's HCI traffic written to a
btsnoop log by bumble itself."""

import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path[:0] = [os.path.join(ROOT, "tools", "virtual-insole"), os.path.join(ROOT, "examples"), os.path.join(ROOT, "tests", "python")]
