"""The virtual insole takes whatever a host writes: it answers with its error code, or ignores the
write, and keeps serving."""

import asyncio
import random

import pytest
from air import Air, settle
from bumble.att import ATT_Error
from virtual_insole.framing import FrameReader, encode_frame
from virtual_insole.schema import InsoleReq, InsoleResp

INVALID_COMMAND, PARAM_ERROR, NOT_READY = 2, 3, 7


def request(msg_id, fill):
    message = InsoleReq(msg_id=msg_id)
    fill(message)
    return message.SerializeToString()


# (what the host writes, msg_id of the answer, its err_code): requests with numbers the enums do not
# name, requests out of place, and payloads that are no request at all.
ANSWERED = [
    ("unnamed stream command", request(11, lambda m: setattr(m.stream_control, "command", 7)), 11, PARAM_ERROR),
    ("unnamed IMU mode", request(12, lambda m: setattr(m.set_sensor_config.imu_config, "mode", 9)), 12, PARAM_ERROR),
    ("unnamed OTA command", request(13, lambda m: setattr(m.ota_command, "cmd", 9)), 13, PARAM_ERROR),
    ("device id 1, which is no side", request(14, lambda m: setattr(m.set_factory_config, "device_id", 1)), 14, PARAM_ERROR),
    ("sample rate far too high", request(15, lambda m: setattr(m.set_sensor_config.pressure_config, "sample_rate_hz", 100000)), 15, PARAM_ERROR),
    ("a request asking nothing", request(16, lambda m: None), 16, INVALID_COMMAND),
    ("firmware data before any start", request(17, lambda m: setattr(m.ota_data, "offset", 512)), 17, NOT_READY),
    ("firmware verify before any start", request(18, lambda m: setattr(m.ota_command, "cmd", 2)), 18, NOT_READY),
    ("a payload that is no protobuf message", b"\xff\xff\xff", 0, INVALID_COMMAND),
]


def garbage_writes(rng, limit):
    """Writes that carry no frame: random bytes, a bad CRC, a length field beyond the largest payload."""
    writes = [bytes(rng.getrandbits(8) for _ in range(rng.randint(1, limit))) for _ in range(40)]
    writes.append(encode_frame(request(90, lambda m: setattr(m, "get_battery", True)), good_crc=False))
    writes.append(b"VLMR\x02\x21\x01\x40\x01\x02\x00" + bytes(30))
    return writes


async def hostile_session(btsnoop_file, att_mtu):
    air = Air(btsnoop_file, sides=("left",))
    answers, reader = [], FrameReader()
    air.host.on_notification.append(lambda link, data: answers.extend(InsoleResp.FromString(p) for p in reader.push(data)))
    await air.start(att_mtu)
    link = air.host.links["left"]
    rng = random.Random(att_mtu)
    for data in garbage_writes(rng, att_mtu - 3):
        await link.peer.write_value(link.tx, data, with_response=rng.random() < 0.5)
    for oversized in (bytes(rng.getrandbits(8) for _ in range(300)), bytes(5000)):
        # Beyond the ATT MTU: the stack may deliver, drop or refuse them; a long write of up to
        # 512 bytes reaches the insole whole.
        await link.peer.write_value(link.tx, oversized, with_response=False)
        try:
            await link.peer.write_value(link.tx, oversized, with_response=True)
        except ATT_Error:
            pass
    await asyncio.sleep(0.1)
    unanswered = list(answers)
    for _, payload, _, _ in ANSWERED:
        air.send("left", encode_frame(payload))
    air.send("left", encode_frame(request(99, lambda m: setattr(m, "get_battery", True))))
    await settle(lambda: len(answers) >= len(unanswered) + len(ANSWERED) + 1)
    await asyncio.sleep(0.1)
    return air.insoles["left"], unanswered, answers[len(unanswered) :]


@pytest.mark.parametrize("att_mtu", [23, 247])
def test_hostile_writes_are_answered_with_an_error_code_or_ignored(tmp_path, att_mtu):
    with open(tmp_path / "host.btsnoop", "wb") as log:
        insole, unanswered, answers = asyncio.run(hostile_session(log, att_mtu))
    assert unanswered == []
    assert [(a.msg_id, a.err_code) for a in answers[:-1]] == [(msg_id, code) for _, _, msg_id, code in ANSWERED]
    assert all(a.ListFields() == [] or [f.name for f, _ in a.ListFields()] in (["msg_id", "err_code"], ["err_code"]) for a in answers[:-1])
    battery = answers[-1]
    assert (battery.msg_id, battery.err_code, battery.battery_data.battery_pct) == (99, 0, 95)
    assert insole.sent_samples == [] and insole.model.update.completed_updates == 0
