"""The command-line options that shape how a virtual insole behaves, shared by every command that
runs one: how it answers firmware updates, and whether it cuts its link once mid-frame."""

import argparse

from .firmware_update import Behaviour
from .gatt_insole import VirtualInsole

UPDATE_HELP = (
    "how to answer a firmware update (default: accept it); in-turn answers successive updates by "
    "accepting, refusing, failing the verification and dropping the link, over and over"
)


def _sample_number(text):
    number = int(text)
    if number < 1:
        raise argparse.ArgumentTypeError("the first sample is 1")
    return number


def add_insole_arguments(parser):
    parser.add_argument("--update", choices=[behaviour.value for behaviour in Behaviour], default=Behaviour.ACCEPT.value, help=UPDATE_HELP)
    parser.add_argument(
        "--cut-sample",
        metavar="N",
        type=_sample_number,
        help="drop the link once, in the middle of sending sample N of the stream (the first is 1): the host should lose that sample only",
    )


def insole_from_arguments(device, side, arguments):
    """A VirtualInsole of `side` (a sides.Side) on `device`, behaving as the options of
    add_insole_arguments ask."""
    return VirtualInsole(device, side, Behaviour(arguments.update), arguments.cut_sample)
