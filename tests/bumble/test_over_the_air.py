"""Two virtual insoles and a host of the kit over bumble's LocalLink."""

import asyncio
import json

import pytest
import ro_zirazi_dor as zd
from capture_check import HostTraffic, decoded_capture
from air import ADDRESSES, SIDE_NUMBERS, Air, settle
from c_records import CRecords
from insole_peer import expected_json
from virtual_insole.firmware_update import Behaviour
from virtual_insole.framing import FrameReader
from virtual_insole.schema import InsoleResp

SAMPLES = 2 * 50  # two seconds of the default rate from each insole
# Channel 0 of the first sample, trunc((sin(0.1 * 1 + phase) + 1) * 500), phase 0 left and 0.5 right.
FIRST_PRESSURE = {"left": 549, "right": 782}
ACC_Z_MG = 8000.0  # 16384 counts of 0.48828125 mg


class ParsedTexts:
    """StreamParser texts per device id, one parser per insole, as a host would keep them."""

    def __init__(self, host):
        self.parsers, self.samples = {}, {}
        host.on_notification.append(self._on_notification)

    def _on_notification(self, link, data):
        parser = self.parsers.setdefault(link.device_id, zd.StreamParser())
        for text in parser.push(data):
            sample = json.loads(text).get("sensorData")
            if sample is not None:
                self.samples.setdefault(link.device_id, []).append(sample)


async def stream_session(btsnoop_file, att_mtu, with_response):
    air = Air(btsnoop_file, with_response=with_response)
    traffic, texts = HostTraffic(air.host), ParsedTexts(air.host)
    found = await air.start(att_mtu)
    for name, link in air.host.links.items():
        assert link.connection.att_mtu == att_mtu
        air.send(name, zd.build_enable_sensor_stream_request(1, zd.DEFAULT_SAMPLE_RATE_HZ, dest_id=SIDE_NUMBERS[name]))
    await settle(lambda: all(len(insole.sent_samples) >= SAMPLES for insole in air.insoles.values()), timeout_s=60)
    for name in air.insoles:
        air.send(name, zd.build_enable_sensor_stream_request(2, 0, dest_id=SIDE_NUMBERS[name]))
    await settle(lambda: not any(insole.streaming for insole in air.insoles.values()))
    await asyncio.sleep(0.2)  # the last notifications in flight
    return air, found, traffic, texts


@pytest.mark.parametrize("att_mtu, with_response", [(23, True), (247, False)], ids=["20-byte notifications", "244-byte notifications"])
def test_samples_stream_to_both_insoles_in_order_and_the_capture_shows_them(tmp_path, att_mtu, with_response):
    btsnoop = tmp_path / "host.btsnoop"
    with CRecords() as records, open(btsnoop, "wb") as log:
        air, found, traffic, texts = asyncio.run(stream_session(log, att_mtu, with_response))

    # The sides were told apart by the advertising data alone.
    assert {side: str(address) for side, address in found.items()} == {SIDE_NUMBERS[n]: a for n, a in ADDRESSES.items()}
    for name, insole in air.insoles.items():
        sent = [message.sensor_data for message in insole.sent_samples]
        assert len(sent) >= SAMPLES
        assert [s.seq_num for s in sent] == list(range(1, len(sent) + 1))
        assert sent[0].pressure_data.pressure[0] == FIRST_PRESSURE[name] and sent[0].device_id == SIDE_NUMBERS[name]
        # Each sample sent is decoded once, in order, by the C receive path and by StreamParser.
        assert records.pressure[name] == [(s.seq_num, s.timestamp_ms, list(s.pressure_data.pressure)) for s in sent]
        assert [imu[3] for imu in records.imu[name]] == [ACC_Z_MG] * len(sent)
        assert set(records.battery[name]) == {(SIDE_NUMBERS[name], insole.side.battery_pct, insole.side.voltage_mv)}
        assert texts.samples[name] == [expected_json(message)["sensorData"] for message in insole.sent_samples]
        # The two faces agree record by record.
        assert [(t["seqNum"], t["pressureData"]["pressure"], t["imuData"]["accZMg"]) for t in texts.samples[name]] == [
            (seq, pressure, imu[3]) for (seq, _, pressure), imu in zip(records.pressure[name], records.imu[name])
        ]
    assert decoded_capture(str(btsnoop)) == traffic.expected_capture()


IMAGE = bytes(range(250)) * 8  # 2000 bytes: chunks at 0, 512, 1024 and 1536


async def update_session(btsnoop_file, update):
    air = Air(btsnoop_file, sides=("left",), update=update)
    await air.start(247)
    reports, finished = [], asyncio.get_running_loop().create_future()

    def on_progress(device_id, progress):
        reports.append((progress["state"], progress["percentage"], progress["message"]))
        if progress["state"] >= 6:
            finished.get_loop().call_soon_threadsafe(lambda: finished.done() or finished.set_result(None))

    zd.register_dfu_progress_callback(on_progress)
    try:
        zd.start_dfu("left", IMAGE)
        await asyncio.wait_for(finished, 30)
    finally:
        zd.register_dfu_progress_callback(None)
    return air, reports


UPLOADS = [(3, 25.6, "Uploading offset: 0"), (3, 51.2, "Uploading offset: 512"), (3, 76.8, "Uploading offset: 1024"), (3, 100.0, "Uploading offset: 1536")]
START = [(0, 0.0, "Loading firmware..."), (1, 0.0, "Calculating CRC32 checksum..."), (2, 0.0, "Initiating OTA handshake...")]


@pytest.mark.parametrize(
    "update, expected_reports",
    [
        (
            Behaviour.ACCEPT,
            START
            + UPLOADS
            + [
                (4, 100.0, "Verifying firmware image..."),
                (4, 100.0, "Verifying image on device..."),
                (5, 100.0, "Verification success. Rebooting device..."),
                (6, 100.0, "Upgrade completed successfully!"),
            ],
        ),
        (Behaviour.REFUSE, START + [(7, 0.0, "OTA failed with error code: 6")]),
        (Behaviour.FAIL_VERIFY, START + UPLOADS + [(4, 100.0, "Verifying firmware image..."), (7, 100.0, "OTA failed with error code: 2")]),
        # The link drops as the third chunk arrives; the host ends the update that would wait for it.
        (Behaviour.DROP, START + UPLOADS[:3] + [(8, 76.8, "OTA Aborted by device")]),
    ],
    ids=lambda value: value.value if isinstance(value, Behaviour) else "",
)
def test_a_firmware_update_over_gatt_ends_in_the_final_report_of_the_insole_behaviour(tmp_path, update, expected_reports):
    with open(tmp_path / "host.btsnoop", "wb") as log:
        air, reports = asyncio.run(update_session(log, update))
    assert reports == expected_reports
    assert air.insoles["left"].model.update.completed_updates == (1 if update is Behaviour.ACCEPT else 0)


async def cut_session(btsnoop_file):
    air = Air(btsnoop_file, sides=("left",))
    found = await air.start(23)
    insole = air.insoles["left"]
    for phase in range(2):
        air.send("left", zd.build_enable_sensor_stream_request(1, zd.DEFAULT_SAMPLE_RATE_HZ))
        await settle(lambda: len(insole.sent_samples) >= 10 * (phase + 1))
        if phase == 0:
            insole.cut_next_sample()
            await settle(lambda: "left" not in air.host.links)
            await air.host.connect("left", found[zd.DEVICE_LEFT], 23)
    air.send("left", zd.build_enable_sensor_stream_request(2, 0))
    await settle(lambda: not insole.streaming)
    await asyncio.sleep(0.2)
    return insole


def test_a_link_that_drops_in_the_middle_of_a_frame_loses_only_that_frame(tmp_path):
    with CRecords() as records, open(tmp_path / "host.btsnoop", "wb") as log:
        insole = asyncio.run(cut_session(log))
    sent = [message.sensor_data.seq_num for message in insole.sent_samples]
    cut = next(seq for seq in range(1, sent[-1] + 1) if seq not in sent)
    assert sent == [seq for seq in range(1, sent[-1] + 1) if seq != cut]
    assert [record[0] for record in records.pressure["left"]] == sent


async def request_session(btsnoop_file):
    air = Air(btsnoop_file, sides=("right",))
    answers, reader = [], FrameReader()
    air.host.on_notification.append(lambda link, data: answers.extend(InsoleResp.FromString(p) for p in reader.push(data)))
    await air.start(23)
    right = zd.DEVICE_RIGHT
    requests = [
        zd.build_device_info_request(1, dest_id=right),
        zd.build_runtime_info_request(2, dest_id=right),
        zd.build_battery_request(3, dest_id=right),
        zd.build_sensor_stream_config_request(4, dest_id=right, sample_rate_hz=100, imu_mode="both", start_stream=False),
        zd.build_sensor_config_request(5, dest_id=right),
        zd.build_device_status_request(6, dest_id=right),
        zd.build_set_factory_config_request(7, "SN-7", right, "pair 7", "AA:BB", "key", dest_id=right),
        zd.build_get_factory_config_request(8, dest_id=right),
        zd.build_start_sensor_stream_request(9, dest_id=right),
    ]
    for frame in requests:
        air.send("right", frame)
    insole = air.insoles["right"]
    await settle(lambda: len(insole.sent_samples) >= 3)
    air.send("right", zd.build_stop_sensor_stream_request(10, dest_id=right))
    await settle(lambda: 10 in [a.msg_id for a in answers])
    return insole, answers


def test_every_request_the_kit_builds_is_answered_by_the_insole(tmp_path):
    with open(tmp_path / "host.btsnoop", "wb") as log:
        insole, answers = asyncio.run(request_session(log))
    replies = {a.msg_id: a for a in answers if not a.HasField("sensor_data")}
    assert sorted(replies) == list(range(1, 11)) and all(a.err_code == 0 for a in replies.values())
    assert (replies[1].device_info.device_id, replies[1].device_info.mac) == (zd.DEVICE_RIGHT, ADDRESSES["right"])
    assert replies[2].runtime_info.boot_time > 0
    assert (replies[3].battery_data.battery_pct, replies[3].battery_data.voltage_mv) == (91, 4070)
    config = replies[5].sensor_config
    assert (config.imu_config.sample_rate_hz, config.imu_config.mode, config.pressure_config.mode) == (100, 2, 1)
    assert replies[6].device_status.is_wearing
    factory = replies[8].factory_config
    assert (factory.serial_number, factory.device_id, factory.model_name, factory.mac_address, factory.factory_key) == (
        "SN-7", zd.DEVICE_RIGHT, "pair 7", "AA:BB", "key")
    # Started at 100 Hz by request 9 and stopped by request 10: the samples are 10 ms apart.
    assert len(insole.sent_samples) >= 3
    assert [s.sensor_data.timestamp_ms for s in insole.sent_samples] == [10 * (i + 1) for i in range(len(insole.sent_samples))]
