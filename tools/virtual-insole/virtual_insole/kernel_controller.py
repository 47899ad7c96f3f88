"""A virtual controller that a Linux kernel drives as its own: bumble's, without the LE features
whose procedures it does not carry through.

With LL Privacy and LE Extended Advertising claimed, Linux 6.1 connects through the enhanced
procedure and waits for an LE Enhanced Connection Complete that bumble never sends; a few seconds
on, it cancels the connection it believes pending, and a later disconnection never completes."""

from bumble import hci
from bumble.controller import Controller


class KernelController(Controller):
    le_features = Controller.le_features & ~(hci.LeFeatureMask.LL_PRIVACY | hci.LeFeatureMask.LE_EXTENDED_ADVERTISING)


def controller_for_host(link, transport, name="host"):
    """A controller on `link` that the host at the other end of the bumble `transport` drives."""
    return KernelController(name, host_source=transport.source, host_sink=transport.sink, link=link)
