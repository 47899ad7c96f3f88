"""Host-side kit for a pair of instrumented BLE insoles.

Every function holds the interpreter lock from entry to return. Bad arguments raise TypeError or
OverflowError (a TypeError names the parameter: "argument 'msg_id': ..."); every other failure is a
ValueError carrying the kit's own text. All arguments are converted before anything happens.

Only the main interpreter may import the module, since the kit's threads call Python there: a
sub-interpreter's import raises ImportError.
"""

from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple, TypeVar, Union, final

# Bytes, a bytearray, or any sequence of ints 0..255 (never a str).
_ByteSequence = Union[bytes, bytearray, Sequence[int]]
# The same kinds as a dict's value type, so that a Dict[int, bytes] passes as it is.
_Payload = TypeVar("_Payload", bytes, bytearray, Sequence[int])

__version__: str  # "0.4.0"
__all__ = [
    "__version__",
    "DEVICE_LEFT",
    "DEVICE_RIGHT",
    "PRESSURE_CHANNELS",
    "SHEAR_CHANNELS",
    "DEFAULT_SAMPLE_RATE_HZ",
    "COMPANY_ID_VELMARA",
    "COMPANY_ID_LEGACY",
    "INSOLE_MANUFACTURER_IDS",
    "INSOLE_SERVICE_UUID",
    "INSOLE_TX_UUID",
    "INSOLE_RX_UUID",
    "StreamParser",
    "build_device_info_request",
    "build_battery_request",
    "build_runtime_info_request",
    "build_sensor_config_request",
    "build_device_status_request",
    "build_enable_sensor_stream_request",
    "build_sensor_stream_config_request",
    "build_set_sensor_config_request",
    "build_start_sensor_stream_request",
    "build_stop_sensor_stream_request",
    "build_get_factory_config_request",
    "build_set_factory_config_request",
    "calibrate_pressure",
    "derive_shear",
    "register_ble_write_callback",
    "register_device_event_callback",
    "register_dfu_progress_callback",
    "start_dfu",
    "start_mock_dfu",
    "abort_dfu",
    "feed_received_data",
    "parse_foot_side",
]

# ---- Constants --------------------------------------------------------------------------------
DEVICE_LEFT: int  # 2: side of the left insole, and the default dest_id of every builder
DEVICE_RIGHT: int  # 3
PRESSURE_CHANNELS: int  # 48 pressure channels per insole
SHEAR_CHANNELS: int  # 3 shear sensors per insole
DEFAULT_SAMPLE_RATE_HZ: int  # 50
COMPANY_ID_VELMARA: int  # 0x4556, BLE company id of the insoles' manufacturer data
COMPANY_ID_LEGACY: int  # 0x5202, the former company id, consulted second
INSOLE_MANUFACTURER_IDS: Tuple[int, int]  # (COMPANY_ID_VELMARA, COMPANY_ID_LEGACY), in lookup order
INSOLE_SERVICE_UUID: str  # GATT service of the insole
INSOLE_TX_UUID: str  # characteristic the host writes requests to
INSOLE_RX_UUID: str  # characteristic whose notifications go to feed_received_data

# ---- StreamParser -----------------------------------------------------------------------------
# The receiver of one insole on its own: no callbacks, no process-wide state. A call that re-enters
# an object already in use raises RuntimeError ("Already borrowed" / "Already mutably borrowed").
# A sensor sample's pressure fields, one int per channel (channel = index):
#   sensorData.pressureData.rawPressure  raw resistances in ohms, what the standard configuration
#                                        asks for and what calibrate_pressure and derive_shear take;
#   sensorData.pressureData.pressure     the insole's own calibrated values, in its units, when it
#                                        sends them; else, with the legacy fallback, the raw ones;
#   sensorData.shearData.shearForceX/Y   the insole's own calibrated shear, per shear sensor.
# Loads in newtons come from calibrate_pressure (per channel) and derive_shear (per shear sensor),
# with the side that parse_foot_side read from the insole's advertising.
@final
class StreamParser:
    def __new__(cls, strict_crc: bool = False, legacy_pressure_fallback: bool = True) -> StreamParser:
        """A parser; strict_crc drops bad-CRC frames, the fallback fills an empty pressure list from the raw one."""
    def push(self, data: bytes) -> List[str]:
        """Parses every complete frame buffered with data (bytes only); one compact JSON text per message, in order.

        Nothing is held between pushes: only a trailing incomplete frame stays buffered, and every
        frame is counted. When frames fail to decode ("failed to decode Protobuf message: ...") or
        name an enum value without a name ("Invalid variant N"), the push still parses the rest,
        then raises ValueError with the first failure's text; its attribute `messages` (a list of
        str) holds the texts of every frame that did render, in stream order.
        """
    def stats(self) -> Dict[str, Optional[int]]:
        """The receive statistics: frames_received, crc_errors, protobuf_errors, dropped_bytes,
        buffer_overflows, packets_lost, sequence_discontinuities, last_seq (None before a sensor
        message), buffered_bytes."""
    def reset_stats(self) -> None:
        """Sets the counters to 0 and forgets last_seq; the buffer stays."""
    def reset(self) -> None:
        """Empties the buffer too; the two options stay."""
    def buffered_len(self) -> int:
        """The number of bytes buffered: a trailing frame still incomplete."""

# ---- Request builders --------------------------------------------------------------------------
# Each returns one complete frame to write to TX, stamped with the current Unix time in ms.
# msg_id: 0..2**32-1, yours, not checked. dest_id: 0..255, the addressed insole (2 left, 3 right).
def build_device_info_request(msg_id: int, dest_id: int = 2) -> bytes:
    """A request for the insole's device information."""
def build_battery_request(msg_id: int, dest_id: int = 2) -> bytes:
    """A request for the battery state."""
def build_runtime_info_request(msg_id: int, dest_id: int = 2) -> bytes:
    """A request for the boot time and uptime."""
def build_sensor_config_request(msg_id: int, dest_id: int = 2) -> bytes:
    """A request for the sensor configuration."""
def build_device_status_request(msg_id: int, dest_id: int = 2) -> bytes:
    """A request for the wear and calibration status."""
def build_enable_sensor_stream_request(msg_id: int, sample_rate_hz: int, dest_id: int = 2) -> bytes:
    """The standard configuration (calibrated IMU, raw pressure, shear off) plus a stream start, or a stop at 0 Hz."""
def build_sensor_stream_config_request(
    msg_id: int,
    dest_id: int = ...,
    sample_rate_hz: int = ...,
    pressure_mode: str = "raw",
    shear_mode: str = "calibrated",
    imu_mode: str = "calibrated",
    pressure_enabled: bool = True,
    shear_enabled: bool = False,
    acc_enabled: bool = True,
    gyro_enabled: bool = True,
    start_stream: bool = True,
) -> bytes:
    """A custom configuration (dest_id 2, 50 Hz by default); modes "calibrated", "raw" or "both" in any
    letter case, else ValueError; the switches take bool only; start_stream=False sends no stream command."""
def build_set_sensor_config_request(msg_id: int, sample_rate_hz: int, dest_id: int = 2) -> bytes:
    """The standard configuration without a stream command."""
def build_start_sensor_stream_request(msg_id: int, dest_id: int = 2) -> bytes:
    """A stream start."""
def build_stop_sensor_stream_request(msg_id: int, dest_id: int = 2) -> bytes:
    """A stream stop."""
def build_get_factory_config_request(msg_id: int, dest_id: int = 2) -> bytes:
    """A request for the factory configuration."""
def build_set_factory_config_request(
    msg_id: int, serial_number: str, device_id: int, model_name: str, mac_address: str, factory_key: str, dest_id: int = 2
) -> bytes:
    """Writes the five fields unchanged (device_id: signed 32-bit); ValueError if the frame would be too large."""

# ---- Calibration and foot side -----------------------------------------------------------------
# Resistances are signed 32-bit ints in ohms, channel = position (a sample's rawPressure list);
# device_id is the insole's side, DEVICE_LEFT or DEVICE_RIGHT, as parse_foot_side gives it.
def calibrate_pressure(resistances: Sequence[int], device_id: int) -> List[float]:
    """Convert resistance values in ohms to calibrated normal load values in newtons."""
def derive_shear(resistances: Sequence[int], device_id: int) -> List[Tuple[float, float, float]]:
    """Derive (force_x, force_y, normal_force) in newtons from resistance values in ohms."""
def parse_foot_side(manufacturer_data: Dict[int, _Payload]) -> Optional[int]:
    """The side (DEVICE_LEFT or DEVICE_RIGHT) an advertisement's company id -> payload dict names, or None."""

# ---- Callbacks ---------------------------------------------------------------------------------
# cb is called with two positional arguments on the thread that produced the event (an update
# thread, or the thread inside feed_received_data), never after the interpreter began shutting
# down. What it raises is logged ("Error calling Python ... callback: PyErr { ... }") and dropped.
# None unregisters, and also clears a callback set through the C functions. Interpreter exit waits
# for a call in progress to return; after 5 seconds it logs one warning naming the callback.
def register_ble_write_callback(cb: Optional[Callable[[str, bytes], Any]]) -> None:
    """Calls cb(device_id, frame) for every frame an update writes to TX."""
def register_device_event_callback(cb: Optional[Callable[[str, Dict[str, int]], Any]]) -> None:
    """Calls cb(device_id, event) for every device event; event keys: timestamp_ms, event_type."""
def register_dfu_progress_callback(cb: Optional[Callable[[str, Dict[str, Union[int, float, str]]], Any]]) -> None:
    """Calls cb(device_id, progress) for every update report; progress keys: state, percentage, speed_kbps,
    eta_secs, message."""

# ---- Firmware update and receive path ----------------------------------------------------------
# A device_id holding a NUL raises ValueError ("nul byte found in provided data at position: N",
# N a byte offset in its UTF-8 form): no device can have that id.
def start_dfu(device_id: str, firmware: _ByteSequence) -> None:
    """Copies the image and updates on a thread of its own; returns at once. Needs a BLE write callback."""
def start_mock_dfu(device_id: str) -> None:
    """Simulates the insole's side of the update running (or starting within ~2 s) for device_id."""
def abort_dfu(device_id: str) -> None:
    """Ends the device's update as if the insole had aborted it; nothing is sent."""
def feed_received_data(device_id: str, data: _ByteSequence) -> None:
    """One notification from RX; callbacks run on this thread before it returns."""
