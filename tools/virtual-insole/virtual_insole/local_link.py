"""Bumble devices whose virtual controllers share one LocalLink: peripherals and centrals in one
process, with no radio."""

from bumble.controller import Controller
from bumble.device import Device
from bumble.hci import Address
from bumble.host import Host
from bumble.transport.common import AsyncPipeSink


def device_on_local_link(link, name, address):
    """A Device named `name` at the static random `address` ("F0:..."), its controller on `link`."""
    controller = Controller(name, link=link, public_address=address)
    return Device(name=name, address=Address(address), host=Host(controller, AsyncPipeSink(controller)))
