"""A firmware update run from an asyncio host, with a one-line progress bar, and the `--update FILE`
argument that asks for one. The kit reports progress on the update's own thread; the final report
reaches the loop through call_soon_threadsafe."""

import argparse
import asyncio
from typing import Dict, Union

import ro_zirazi_dor as zd

Progress = Dict[str, Union[int, float, str]]
FINAL_STATES = (6, 7, 8)  # completed, failed, aborted
# Far above any insole's flash; it keeps a wrong path (a disk image, /dev/zero) out of memory.
LARGEST_IMAGE = 16 << 20
UPDATE_HELP = (
    "after streaming, write the firmware image in FILE to the left insole over the air. A real insole "
    "checks the image, reboots into it and runs it from then on: give only an image made for that "
    "insole, as anything else can leave it unusable. Without --update nothing is sent to the "
    "insole's firmware update."
)


def read_firmware_image(path: str) -> bytes:
    """The `type` of --update: the bytes of the image at `path`."""
    try:
        with open(path, "rb") as file:
            image = file.read(LARGEST_IMAGE + 1)
    except OSError as error:
        raise argparse.ArgumentTypeError(f"cannot read {path}: {error.strerror}") from error
    if not image:
        raise argparse.ArgumentTypeError(f"{path} is empty")
    if len(image) > LARGEST_IMAGE:
        raise argparse.ArgumentTypeError(f"{path} is larger than {LARGEST_IMAGE} bytes: no insole firmware image")
    return image


def add_update_argument(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--update", metavar="FILE", type=read_firmware_image, help=UPDATE_HELP)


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
