"""The checking mode of bleak_host.py (--check), against a left and a right virtual insole
(tools/virtual-insole) run with `--update in-turn --cut-sample N`, N below 250:

- it streams until each insole has sent 250 samples, and checks that every sample arrives once, in
  order and equal to the mock stream's values, both through the kit's C callbacks (reached through
  ctypes) and through a StreamParser, and that the link the insole cuts in the middle of a frame
  loses that frame only;
- then it runs four firmware updates on both insoles at once, which each insole ends in turn: the
  first completes (state 6); the one it refuses, the one that fails verification and the one whose
  link it drops end in their final report (7, 7 and 8);
- it makes every link that drops again, and checks that the insole answers on the new one;
- it prints its figures, and returns 0 only when every check passed.

The kit's C receive path keeps a device's buffered bytes from one link to the next (the Python
face cannot discard them), so the cut shows that it drops the remains of a cut frame by itself.
An image given with --update FILE must be longer than 1024 bytes, for the insole that drops the
link does so at the third chunk. An insole whose samples are not the mock stream's may be a real
one: it gets no update, as a test image could leave it unusable.
"""

from __future__ import annotations

import asyncio
import json
import time
from typing import TYPE_CHECKING, Any, Dict, List, NamedTuple, Optional, Sequence

import ro_zirazi_dor as zd
from c_records import CRecords
from firmware_progress import FINAL_STATES, Progress
from mock_stream_values import Sample
from sample_checks import FaceTally, c_samples, sample_from_json

if TYPE_CHECKING:
    from bleak_host import BleakHost

SIDES = {"left": zd.DEVICE_LEFT, "right": zd.DEVICE_RIGHT}  # the device ids bleak_host.py gives
STREAM_SAMPLES = 250  # from each insole: five seconds of the default rate
STREAM_TIMEOUT_S = 60.0
TAIL_S = 0.5  # for the notifications in flight when the stream stops
UPDATE_TIMEOUT_S = 60.0
LINK_TIMEOUT_S = 30.0
RECONNECT_ATTEMPTS = 3
ANSWER_TIMEOUT_S = 10.0
DEVICE_INFO_MSG_ID = 50


class UpdateRound(NamedTuple):
    name: str  # the virtual insole's
    ending: str
    final_state: int


# How a virtual insole run with --update in-turn ends four successive updates.
UPDATE_ROUNDS = (
    UpdateRound("accept", "complete it", 6),
    UpdateRound("refuse", "refuse it", 7),
    UpdateRound("fail-verify", "fail its verification", 7),
    UpdateRound("drop", "drop the link during it", 8),
)
# Eight chunks: the insole that drops the link does so at the third.
CHECK_IMAGE = bytes(range(256)) * 16


class InsoleTrace:
    """What the checking host saw of one insole through a StreamParser of its own (a new one for
    every link, as a partial frame does not outlive its link): samples, answers, links cut in
    the middle of a frame, and when the samples arrived."""

    def __init__(self, side: int) -> None:
        self.side = side
        self.parser = zd.StreamParser()
        self.samples: List[Sample] = []
        self.undecodable = 0
        self.answers: Dict[int, Dict[str, Any]] = {}  # by msgId
        self.after_drop: List[int] = []  # the sample due next when each link dropped
        self.cut: List[int] = []  # those of them whose frame the drop cut in two
        self.arrivals: List[List[float]] = [[]]  # per link

    def observe(self, data: bytes) -> None:
        try:
            texts = self.parser.push(data)
        except ValueError:
            self.undecodable += 1
            return
        for text in texts:
            message = json.loads(text)
            sensor = message.get("sensorData")
            if sensor is not None:
                self.samples.append(sample_from_json(sensor))
                self.arrivals[-1].append(time.monotonic())
            elif "msgId" in message:
                self.answers[message["msgId"]] = message

    def link_dropped(self) -> None:
        self.after_drop.append(self.samples[-1].seq_num + 1 if self.samples else 1)
        if self.parser.buffered_len() > 0:
            self.cut.append(self.after_drop[-1])
        self.parser = zd.StreamParser()
        self.arrivals.append([])

    def rate(self) -> float:
        """Samples per second while samples flowed, the time to make a dropped link again left out."""
        links = [times for times in self.arrivals if len(times) > 1]
        seconds = sum(times[-1] - times[0] for times in links)
        return sum(len(times) - 1 for times in links) / seconds if seconds > 0 else 0.0


class FinalReports:
    """The final report of each device's update, brought from the kit's update threads to this loop."""

    def __init__(self) -> None:
        self.loop = asyncio.get_running_loop()
        self.pending: Dict[str, asyncio.Future[Progress]] = {}

    def expect(self, device_id: str) -> asyncio.Future[Progress]:
        future: asyncio.Future[Progress] = self.loop.create_future()
        self.pending[device_id] = future
        return future

    def on_progress(self, device_id: str, progress: Progress) -> None:
        if progress["state"] in FINAL_STATES:
            self.loop.call_soon_threadsafe(self._settle, device_id, progress)

    def _settle(self, device_id: str, progress: Progress) -> None:
        future = self.pending.pop(device_id, None)
        if future is not None and not future.done():
            future.set_result(progress)


class HostCheck:
    def __init__(self, host: BleakHost, image: bytes) -> None:
        self.host = host
        self.image = image
        self.device_ids = sorted(host.links)
        self.traces = {device_id: InsoleTrace(SIDES[device_id]) for device_id in self.device_ids}
        self.ready = {device_id: asyncio.Event() for device_id in self.device_ids}  # set while linked
        for ready in self.ready.values():
            ready.set()
        self.reconnections: Dict[str, asyncio.Task[None]] = {}
        self.streaming = False
        self.figures: List[str] = []
        self.failures: List[str] = []

    async def run(self, records: CRecords) -> None:
        self._describe_links()
        await self._stream()
        updatable = self._check_stream(records)
        if updatable:
            await self._update(updatable)
            await self._check_answers(updatable)

    def on_notification(self, device_id: str, data: bytes) -> None:
        if device_id in self.traces:
            self.traces[device_id].observe(data)

    def on_link_dropped(self, device_id: str) -> None:
        if device_id not in self.traces:
            return
        self.traces[device_id].link_dropped()
        self.ready[device_id].clear()
        running = self.reconnections.get(device_id)
        if running is None or running.done():
            self.reconnections[device_id] = asyncio.ensure_future(self._reconnect(device_id))

    def stop_reconnecting(self) -> None:
        for task in self.reconnections.values():
            task.cancel()

    def report(self) -> None:
        print("check figures:")
        for line in self.figures:
            print("  " + line)
        if self.failures:
            print(f"check FAILED, {len(self.failures)} problem(s):")
            for failure in self.failures:
                print("  " + failure)
        else:
            print("check passed")

    def _describe_links(self) -> None:
        for device_id, link in sorted(self.host.links.items()):
            tx = link.client.services.get_characteristic(zd.INSOLE_TX_UUID)
            size = "?" if tx is None else tx.max_write_without_response_size
            self.figures.append(f"{device_id}: ATT MTU {link.client.mtu_size}, TX takes {size} bytes per write without response")

    async def _reconnect(self, device_id: str) -> None:
        from bleak.exc import BleakError

        side = SIDES[device_id]
        for attempt in range(RECONNECT_ATTEMPTS):
            try:
                # The system may have forgotten an insole it has not seen for a while.
                device = self.host.devices[side] if attempt == 0 else (await self.host.scan((side,)))[side]
                await self.host.connect(side, device)
            except (BleakError, asyncio.TimeoutError) as error:
                print(f"{device_id}: making the link again failed: {error!r}")
                continue
            if self.streaming:
                self.host.start_stream(side)
            self.ready[device_id].set()
            return
        self._fail(f"{device_id}: the link could not be made again after it dropped")

    async def _links_ready(self, device_ids: Sequence[str]) -> bool:
        try:
            await asyncio.wait_for(asyncio.gather(*(self.ready[device_id].wait() for device_id in device_ids)), LINK_TIMEOUT_S)
        except asyncio.TimeoutError:
            self._fail(f"a dropped link was not made again within {LINK_TIMEOUT_S:.0f} s")
            return False
        return True

    async def _stream(self) -> None:
        def enough(seconds: float) -> bool:
            return seconds >= STREAM_TIMEOUT_S or all(len(trace.samples) >= STREAM_SAMPLES for trace in self.traces.values())

        self.streaming = True
        try:
            await self.host.stream(enough)
        finally:
            self.streaming = False
        await asyncio.sleep(TAIL_S)

    def _check_stream(self, records: CRecords) -> List[str]:
        """Checks the samples of both faces; the insoles that sent the mock stream."""
        updatable = []
        for device_id, trace in self.traces.items():
            from_c, pairing = c_samples(records, device_id)
            every = [sample.seq_num for sample in from_c + trace.samples]
            sent = range(min(every), max(every) + 1) if every else range(1, 1)
            exact = True
            for face, samples, problems in (("C callbacks", from_c, pairing), ("StreamParser", trace.samples, [])):
                tally = FaceTally(face, trace.side, samples, sent, trace.after_drop)
                self.figures.append(f"{device_id}, {face}: {tally.line()}")
                for problem in problems + tally.failures:
                    self._fail(f"{device_id}, {face}: {problem}")
                exact = exact and tally.received > 0 and tally.exact == tally.received
            if trace.undecodable:
                self._fail(f"{device_id}, StreamParser: {trace.undecodable} notification(s) completed a message that did not decode")
            if trace.cut:
                self.figures.append(f"{device_id}: link cut in the middle of sample {', '.join(f'#{seq}' for seq in trace.cut)}, made again")
            else:
                self._fail(
                    f"{device_id}: no link was cut in the middle of a frame ({len(trace.after_drop)} dropped between frames); "
                    f"run the virtual insole with --cut-sample N, N below {STREAM_SAMPLES}"
                )
            self.figures.append(f"{device_id}: streamed {trace.rate():.1f} samples/s")
            if exact:
                updatable.append(device_id)
            else:
                self.figures.append(f"{device_id}: no update tried: not all its samples are the mock stream's, and a real insole must not get a test image")
        return updatable

    async def _update(self, device_ids: List[str]) -> None:
        reports = FinalReports()
        outcomes: Dict[str, List[str]] = {device_id: [] for device_id in device_ids}
        zd.register_dfu_progress_callback(reports.on_progress)
        try:
            for number, update_round in enumerate(UPDATE_ROUNDS, 1):
                if not await self._links_ready(device_ids):
                    return
                print(f"update {number} of {len(UPDATE_ROUNDS)}: the insoles should {update_round.ending}")
                finals = [reports.expect(device_id) for device_id in device_ids]
                for device_id in device_ids:
                    zd.start_dfu(device_id, self.image)
                try:
                    done = await asyncio.wait_for(asyncio.gather(*finals), UPDATE_TIMEOUT_S)
                except asyncio.TimeoutError:
                    self._fail(f"update {number} had no final report within {UPDATE_TIMEOUT_S:.0f} s")
                    return
                for device_id, final in zip(device_ids, done):
                    outcomes[device_id].append(f"{update_round.name} {final['state']} ({final['message']})")
                    if final["state"] != update_round.final_state:
                        self._fail(
                            f"{device_id}: update {number}, where the insole should {update_round.ending}, "
                            f"ended in state {final['state']} ({final['message']}), not {update_round.final_state}"
                        )
        finally:
            zd.register_dfu_progress_callback(None)
            for device_id, endings in outcomes.items():
                self.figures.append(f"{device_id}: updates: {', '.join(endings)}")

    async def _check_answers(self, device_ids: List[str]) -> None:
        """Each insole answers a request on its newest link."""
        if not await self._links_ready(device_ids):
            return
        for device_id in device_ids:
            self.host.write(device_id, zd.build_device_info_request(DEVICE_INFO_MSG_ID, dest_id=SIDES[device_id]))
        started = time.monotonic()
        while time.monotonic() - started < ANSWER_TIMEOUT_S and not all(DEVICE_INFO_MSG_ID in self.traces[d].answers for d in device_ids):
            await asyncio.sleep(0.05)
        for device_id in device_ids:
            trace = self.traces[device_id]
            answer = trace.answers.get(DEVICE_INFO_MSG_ID)
            if answer is None:
                self._fail(f"{device_id}: no answer on the link made again after its last drop")
            else:
                firmware = answer.get("deviceInfo", {}).get("fwVersion", "?")
                drops = len(trace.after_drop)
                links = f"link dropped {drops} times, made again each time" if drops else "link never dropped"
                self.figures.append(f"{device_id}: {links}; answers on it (firmware {firmware})")

    def _fail(self, problem: str) -> None:
        self.failures.append(problem)


async def check_host(host: BleakHost, image: Optional[bytes]) -> int:
    """Runs the checks on the insoles `host` is linked to, updating them with `image` (None: a test
    image); the exit status."""
    check = HostCheck(host, CHECK_IMAGE if image is None else image)
    host.notification_observers.append(check.on_notification)
    host.disconnection_observers.append(check.on_link_dropped)
    try:
        with CRecords() as records:
            await check.run(records)
    finally:
        host.notification_observers.remove(check.on_notification)
        host.disconnection_observers.remove(check.on_link_dropped)
        check.stop_reconnecting()
    check.report()
    return 1 if check.failures else 0
