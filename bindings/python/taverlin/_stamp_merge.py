"""Frames of several buses given out in the order of their stamps, as
taverlin-dump shows several interfaces in one log. Each bus delivers its own
frames in order, but the batches of two servers reach the broker up to a
batch's wait (20 ms) apart, so the earliest frame held is given out once no
other bus can still deliver an earlier one: each other bus holds a (later)
frame, or the frame has waited `hold` seconds. python-can's BLF and ASC
writers need this: a message stamped before a file's first one is misplaced.

    hold 0.1, lab1 frame at 5.000 s, lab2 frame at 4.990 s came after it
      -> lab2's first, then lab1's
"""

import collections
import threading
import time
from typing import Callable, Deque, Dict, Optional, Tuple

from ._frame_batch import BatchFrame

Taken = Tuple[str, BatchFrame]


class StampMerge:
    def __init__(self, hold: float, most_waiting: int, clock: Callable[[], float] = time.monotonic):
        self._hold = hold
        self._most_waiting = most_waiting
        self._clock = clock
        self._buses: Dict[str, Deque[Tuple[float, int, BatchFrame]]] = {}
        self._waiting = 0
        self._arrivals = 0  # orders frames of one stamp as they came
        self._changed = threading.Condition()

    def add_bus(self, name: str) -> None:
        with self._changed:
            self._buses.setdefault(name, collections.deque())

    def put(self, name: str, frame: BatchFrame) -> bool:
        """Holds a frame of bus `name` (added before); False when too many wait."""
        with self._changed:
            if self._waiting >= self._most_waiting:
                return False
            self._buses[name].append((self._clock(), self._arrivals, frame))
            self._arrivals += 1
            self._waiting += 1
            self._changed.notify_all()
            return True

    def take(self, timeout: Optional[float]) -> Optional[Taken]:
        """The earliest frame once it is due, waiting up to `timeout` seconds
        (None: without limit) for one; None when none fell due."""
        with self._changed:
            deadline = None if timeout is None else self._clock() + timeout
            while True:
                name, due_at = self._next()
                now = self._clock()
                if name is not None and due_at <= now:
                    self._waiting -= 1
                    return name, self._buses[name].popleft()[2]
                until = due_at if deadline is None else min(deadline, due_at)
                if until <= now:
                    return None
                self._changed.wait(None if until == float("inf") else until - now)

    def _next(self) -> Tuple[Optional[str], float]:
        """The bus whose first frame is the earliest, and when that is due."""
        heads = [(held[0][2].micros, held[0][1], name) for name, held in self._buses.items() if held]
        if not heads:
            return None, float("inf")
        _, _, name = min(heads)
        if len(heads) == len(self._buses):
            return name, 0.0
        return name, self._buses[name][0][0] + self._hold
