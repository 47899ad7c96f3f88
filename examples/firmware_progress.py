"""A firmware update run from an asyncio host, with a one-line progress bar. The kit reports
progress on the update's own thread; the final report reaches the loop through
call_soon_threadsafe."""

import asyncio
from typing import Union

import ro_zirazi_dor as zd

Progress = dict[str, Union[int, float, str]]
FINAL_STATES = (6, 7, 8)  # completed, failed, aborted


async def update_firmware(device_id: str, image: bytes, timeout_s: float = 60.0) -> Progress:
    """Runs the update and returns its final report."""
    loop = asyncio.get_running_loop()
    finished: "asyncio.Future[Progress]" = loop.create_future()

    def settle(progress: Progress) -> None:
        if not finished.done():
            finished.set_result(progress)

    def on_progress(reporting_id: str, progress: Progress) -> None:
        if reporting_id != device_id:
            return
        percentage = float(progress["percentage"])
        bar = "#" * int(percentage / 5)
        print(f"\r{device_id}: [{bar:<20}] {percentage:5.1f}% {progress['message']!s:<45}", end="", flush=True)
        if progress["state"] in FINAL_STATES:
            loop.call_soon_threadsafe(settle, progress)

    zd.register_dfu_progress_callback(on_progress)
    try:
        zd.start_dfu(device_id, image)
        return await asyncio.wait_for(finished, timeout_s)
    finally:
        zd.register_dfu_progress_callback(None)
        print()
