"""The command-line options that shape an insole, shared by the commands that run one or a pair."""

from .firmware_update import Behaviour
from .gatt_insole import VirtualInsole


def add_insole_arguments(parser):
    parser.add_argument(
        "--update",
        choices=[behaviour.value for behaviour in Behaviour],
        default=Behaviour.ACCEPT.value,
        help="how to answer a firmware update (default: accept it)",
    )


def insole_from_arguments(device, side, arguments):
    """The VirtualInsole of `side` on `device`, as the parsed `arguments` shape it."""
    return VirtualInsole(device, side, Behaviour(arguments.update))
