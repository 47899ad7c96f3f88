"""Virtual insoles and the bumble host example on one LocalLink."""

import asyncio

import ro_zirazi_dor as zd
from bumble.link import LocalLink
from bumble.snoop import BtSnooper
from bumble_host import BumbleHost
from virtual_insole.firmware_update import Behaviour
from virtual_insole.gatt_insole import VirtualInsole
from virtual_insole.local_link import device_on_local_link
from virtual_insole.sides import SIDES

ADDRESSES = {"left": "F2:1E:F7:00:00:02", "right": "F2:1E:F7:00:00:03"}
SIDE_NUMBERS = {"left": zd.DEVICE_LEFT, "right": zd.DEVICE_RIGHT}


class Air:
    """Insoles of the sides named and a started host on one LocalLink. The host's device ids are
    the side names; its HCI traffic goes to `btsnoop_file` as bumble writes it."""

    def __init__(self, btsnoop_file, sides=("left", "right"), with_response=False, update=Behaviour.ACCEPT):
        link = LocalLink()
        self.insoles = {name: VirtualInsole(device_on_local_link(link, "insole-" + name, ADDRESSES[name]), SIDES[name], update) for name in sides}
        self.host = BumbleHost(device_on_local_link(link, "host", "F0:F0:F0:F0:F0:F0"), with_response)
        self.host.device.host.snooper = BtSnooper(btsnoop_file)

    async def start(self, att_mtu):
        for insole in self.insoles.values():
            await insole.start()
        await self.host.start()
        found = await self.host.scan(tuple(SIDE_NUMBERS[name] for name in self.insoles))
        for side, address in found.items():
            name = next(name for name, number in SIDE_NUMBERS.items() if number == side)
            await self.host.connect(name, address, att_mtu)
        return found

    def send(self, name, frame):
        self.host.write(name, frame)


async def settle(condition, timeout_s=20.0):
    """Waits until condition() holds; fails after timeout_s, a bound far above what a loaded
    machine needs, not a measure of speed."""
    loop = asyncio.get_running_loop()
    deadline = loop.time() + timeout_s
    while not condition():
        assert loop.time() < deadline, "timed out waiting for the link"
        await asyncio.sleep(0.02)
