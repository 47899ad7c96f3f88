"""An insole's answers to requests, apart from the radio: each InsoleReq in, one InsoleResp out
(with the request's msg_id), plus what the request changes about the sensor stream and the
firmware update."""

import time

from . import firmware_update
from .schema import InsoleResp, enum_values

OK, INVALID_COMMAND, PARAM_ERROR, NOT_READY = 0, 2, 3, 7
STREAM_COMMAND_START = 1
LARGEST_SAMPLE_RATE_HZ = 500
DEFAULT_SAMPLE_RATE_HZ = 50

_QUERIES = ("get_device_info", "get_runtime_info", "get_battery", "get_sensor_config", "get_device_status", "get_factory_config")
_COMMANDS = ("set_sensor_config", "stream_control", "set_factory_config", "ota_command", "ota_data")

# Where a request carries an enum, and which enum: a number without a name there is refused.
_ENUM_FIELDS = (
    (("set_sensor_config", "imu_config", "mode"), "ImuMode"),
    (("set_sensor_config", "pressure_config", "mode"), "PressureMode"),
    (("set_sensor_config", "shear_config", "mode"), "ShearMode"),
    (("stream_control", "command"), "StreamCommand"),
    (("set_factory_config", "device_id"), "DeviceId"),
    (("ota_command", "cmd"), "OtaCommandType"),
)
_NAMED = {enum: enum_values(enum) for _, enum in _ENUM_FIELDS}


class Outcome:
    """The answer to one request, the firmware reports to send after it, and the stream change
    (True start, False stop, None unchanged)."""

    def __init__(self, response):
        self.response = response
        self.later = []
        self.stream = None
        self.drop_link = False


class InsoleModel:
    def __init__(self, side, update_behaviour=firmware_update.Behaviour.ACCEPT, mac="00:00:00:00:00:00"):
        self.side = side
        self.update = firmware_update.FirmwareUpdateDevice(update_behaviour)
        self._booted_ms = int(time.time() * 1000)
        self._booted_monotonic = time.monotonic()
        self._mac = mac
        self.sample_rate_hz = DEFAULT_SAMPLE_RATE_HZ
        self.sensor_config = InsoleResp().sensor_config
        self.factory_config = InsoleResp().factory_config
        self.factory_config.serial_number = "VI-%s-0001" % side.name.upper()
        self.factory_config.device_id = side.device_id
        self.factory_config.model_name = "virtual insole"
        self.factory_config.mac_address = mac

    def answer(self, request):
        outcome = Outcome(InsoleResp(msg_id=request.msg_id))
        present = [name for name in _QUERIES if getattr(request, name)] + [name for name in _COMMANDS if request.HasField(name)]
        if not present:
            outcome.response.err_code = INVALID_COMMAND
        elif self._has_unnamed_enum(request) or not self._rate_acceptable(request):
            outcome.response.err_code = PARAM_ERROR
        else:
            for name in present:
                getattr(self, "_" + name)(request, outcome)
        return outcome

    @staticmethod
    def _has_unnamed_enum(request):
        for path, enum in _ENUM_FIELDS:
            message = request
            for name in path[:-1]:
                if not message.HasField(name):
                    break
                message = getattr(message, name)
            else:
                value = getattr(message, path[-1])
                if value != 0 and value not in _NAMED[enum]:
                    return True
        return False

    @staticmethod
    def _rate_acceptable(request):
        config = request.set_sensor_config
        return all(rate <= LARGEST_SAMPLE_RATE_HZ for rate in (config.imu_config.sample_rate_hz, config.pressure_config.sample_rate_hz))

    def _get_device_info(self, request, outcome):
        info = outcome.response.device_info
        info.device_id = self.side.device_id
        info.serial_number = self.factory_config.serial_number
        info.product_id = 0x51
        info.model_name = self.factory_config.model_name
        info.fw_version = "1.%d.0" % self.update.completed_updates
        info.hw_version = "virtual"
        info.git_commit = "0000000"
        info.mac = self._mac

    def _get_runtime_info(self, request, outcome):
        outcome.response.runtime_info.boot_time = self._booted_ms
        outcome.response.runtime_info.uptime_ms = int((time.monotonic() - self._booted_monotonic) * 1000)

    def _get_battery(self, request, outcome):
        outcome.response.battery_data.battery_pct = self.side.battery_pct
        outcome.response.battery_data.voltage_mv = self.side.voltage_mv

    def _get_sensor_config(self, request, outcome):
        outcome.response.sensor_config.CopyFrom(self.sensor_config)

    def _get_device_status(self, request, outcome):
        status = outcome.response.device_status
        status.is_wearing = status.imu_calibrated = status.pressure_calibrated = status.shear_calibrated = True

    def _get_factory_config(self, request, outcome):
        outcome.response.factory_config.CopyFrom(self.factory_config)

    def _set_sensor_config(self, request, outcome):
        self.sensor_config.CopyFrom(request.set_sensor_config)
        rate = self.sensor_config.pressure_config.sample_rate_hz or self.sensor_config.imu_config.sample_rate_hz
        self.sample_rate_hz = rate or DEFAULT_SAMPLE_RATE_HZ

    def _stream_control(self, request, outcome):
        outcome.stream = request.stream_control.command == STREAM_COMMAND_START

    def _set_factory_config(self, request, outcome):
        self.factory_config.CopyFrom(request.set_factory_config)

    def _ota_command(self, request, outcome):
        self._take_update_step(self.update.on_command(request.ota_command), request, outcome)

    def _ota_data(self, request, outcome):
        self._take_update_step(self.update.on_data(request.ota_data), request, outcome)

    @staticmethod
    def _take_update_step(step, request, outcome):
        if step.not_ready:
            outcome.response.err_code = NOT_READY
        outcome.drop_link = step.drop_link
        for index, report in enumerate(step.reports):
            response = outcome.response if index == 0 else InsoleResp(msg_id=request.msg_id)
            response.ota_resp.state, response.ota_resp.offset, response.ota_resp.result = report.state, report.offset, report.result
            if index:
                outcome.later.append((report.delay_s, response))
