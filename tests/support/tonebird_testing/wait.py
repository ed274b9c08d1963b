"""Polling for a condition."""

import time

DEFAULT_TIMEOUT = 40.0


def wait_for(predicate, timeout=DEFAULT_TIMEOUT, interval=0.1, what="a condition", pause=time.sleep):
    """Polls until predicate() gives a true value and returns that value.

    pause(seconds) is called between polls; one that handles events while it
    waits (an X event pump) may stand in for time.sleep."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"gave up after {timeout:.0f} s waiting for {what}")
        pause(min(interval, left))
