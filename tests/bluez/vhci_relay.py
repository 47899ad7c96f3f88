"""Relays the guest kernel's virtual HCI device (/dev/vhci) to a virtio-serial port, behind which
the host runs the controller: each packet the kernel hands out goes to the port as read, and the
byte stream from the port is cut back into whole H4 packets, since /dev/vhci takes one per write.

Usage: python3 vhci_relay.py PORT_NAME   (the name qemu gave the virtserialport)
"""

import glob
import os
import sys
import threading
import time

HCI_VENDOR_PKT = 0xFF
HCI_PRIMARY = 0x00
# H4 packet type: (header length with the type byte, offset of the payload length, its size in
# bytes, the mask of its bits)
H4_HEADERS = {
    0x01: (4, 3, 1, 0xFF),  # command
    0x02: (5, 3, 2, 0xFFFF),  # ACL data
    0x03: (4, 3, 1, 0xFF),  # SCO data
    0x04: (3, 2, 1, 0xFF),  # event
    0x05: (5, 3, 2, 0x3FFF),  # ISO data
}


def port_path(name):
    for entry in glob.glob("/sys/class/virtio-ports/*"):
        with open(os.path.join(entry, "name")) as f:
            if f.read().strip() == name:
                return "/dev/" + os.path.basename(entry)
    return None


def open_vhci():
    """/dev/vhci with a primary controller created on it; its hci index."""
    vhci = os.open("/dev/vhci", os.O_RDWR)
    os.write(vhci, bytes([HCI_VENDOR_PKT, HCI_PRIMARY]))
    answer = os.read(vhci, 64)
    if len(answer) < 4 or answer[0] != HCI_VENDOR_PKT:
        sys.exit(f"vhci answered {answer.hex()} to the device request")
    return vhci, int.from_bytes(answer[2:4], "little")


def whole_packets(buffer):
    """The whole H4 packets at the front of `buffer`, which loses them."""
    while buffer:
        header = H4_HEADERS.get(buffer[0])
        if header is None:
            sys.exit(f"unknown H4 packet type {buffer[0]:#04x} from the host")
        header_len, at, size, mask = header
        if len(buffer) < header_len:
            return
        total = header_len + (int.from_bytes(buffer[at : at + size], "little") & mask)
        if len(buffer) < total:
            return
        yield bytes(buffer[:total])
        del buffer[:total]


def kernel_to_port(vhci, port):
    while True:
        os.write(port, os.read(vhci, 4096))


def port_to_kernel(port, vhci):
    buffer = bytearray()
    while True:
        data = os.read(port, 65536)
        if not data:  # the host's end is not connected yet
            time.sleep(0.05)
            continue
        buffer += data
        for packet in whole_packets(buffer):
            os.write(vhci, packet)


def main():
    path = port_path(sys.argv[1])
    if path is None:
        sys.exit(f"no virtio-serial port named {sys.argv[1]}")
    port = os.open(path, os.O_RDWR)
    vhci, index = open_vhci()
    print(f"relaying hci{index} to {path}", flush=True)
    threading.Thread(target=kernel_to_port, args=(vhci, port), daemon=True).start()
    port_to_kernel(port, vhci)


if __name__ == "__main__":
    main()
