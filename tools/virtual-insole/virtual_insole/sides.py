"""What differs between a left and a right insole."""

import collections

LEFT, RIGHT = 2, 3  # the DeviceId numbers, also the frame's dest_id
COMPANY_IDS = (0x4556, 0x5202)  # current and legacy Bluetooth company identifiers

Side = collections.namedtuple("Side", "device_id name pressure_phase shear_phase battery_pct voltage_mv")

SIDES = {
    "left": Side(LEFT, "left", 0.0, 0.0, 95, 4100),
    "right": Side(RIGHT, "right", 0.5, 0.3, 91, 4070),
}
