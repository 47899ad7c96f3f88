"""An import hook of the kind that coverage tools and lazy importers install, which stalls when it is
asked for atexit: the window in which a loading module registers its exit hook."""

import builtins
import time

_plain_import = builtins.__import__


def _stalling_import(name: str, *args: object, **kwargs: object) -> object:
    if name == "atexit":
        time.sleep(0.6)
    return _plain_import(name, *args, **kwargs)


def install() -> None:
    builtins.__import__ = _stalling_import


def remove() -> None:
    builtins.__import__ = _plain_import
