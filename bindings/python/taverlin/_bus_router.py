"""The messages of one broker subscription, sorted to the buses they belong
to, on the MQTT client's thread: the buses are those the servers' retained
PREFIX/status messages name when the subscription begins, each called
PREFIX-BUS; the frames of their PREFIX/BUS/frames batches are held for the
reader, sorted by their stamps (_stamp_merge.py), with duplicates dropped
and gaps counted and reported (_sequence_check.py).

    status lab1/status {"server":"up","buses":{"can0":"up"}} -> bus lab1-can0
    lab1/can0/frames, sequence 0, 1, 1, 4 -> frames of 0, 1, 4; 2 lost
"""

import json
import threading
import time
from typing import Callable, Dict, List, Optional

from ._frame_batch import decode_batch
from ._sequence_check import SequenceCheck
from ._stamp_merge import StampMerge

Report = Callable[[str], None]

_FRAMES = "/frames"


def status_buses(payload: bytes) -> List[str]:
    """The bus names of a status payload; none for one that is no status."""
    try:
        buses = json.loads(payload.decode("utf-8")).get("buses")
    except (ValueError, AttributeError):
        return []
    return list(buses) if isinstance(buses, dict) else []


class _Bus:
    def __init__(self, name: str):
        self.name = name
        self.sequences = SequenceCheck()
        self.lost = 0
        self.duplicates = 0
        self.dropped = 0


class BusRouter:
    # Frames waiting for the reader, at most: beyond them the newest are
    # dropped, and reported, rather than the process's memory filled.
    MOST_WAITING = 1 << 20

    def __init__(self, topic_filter: str, report: Report, hold: float, most_waiting: int = MOST_WAITING):
        self._filter = topic_filter.split("/")
        self._report = report
        self.received = StampMerge(hold, most_waiting)
        self._lock = threading.Condition()
        self._buses: Dict[str, _Bus] = {}
        self._late = set()
        self._frozen = False
        self._last_learned = time.monotonic()

    def take(self, topic: str, payload: bytes) -> None:
        """One message of the subscription, from the client's thread."""
        prefix, _, rest = topic.partition("/")
        if rest == "status":
            for bus in status_buses(payload):
                if self._matches(prefix, bus):
                    self._find(prefix, bus)
        elif rest.endswith(_FRAMES) and len(rest) > len(_FRAMES):
            bus = self._find(prefix, rest[:-len(_FRAMES)])
            if bus is not None:
                self._deliver(bus, payload)

    def wait_for_statuses(self, quiet: float = 0.3, longest: float = 2.0) -> List[str]:
        """Waits until no new bus has been named for `quiet` seconds (`longest`
        at most), then learns no more; the buses known, by name."""
        deadline = time.monotonic() + longest
        with self._lock:
            while True:
                now = time.monotonic()
                until = min(deadline, self._last_learned + quiet)
                if now >= until:
                    break
                self._lock.wait(until - now)
            self._frozen = True
            return sorted(self._buses)

    def counts(self) -> Dict[str, Dict[str, int]]:
        """Per bus: messages lost, duplicates dropped, frames dropped for a slow reader."""
        with self._lock:
            return {name: {"lost_messages": bus.lost, "duplicate_messages": bus.duplicates,
                           "dropped_frames": bus.dropped} for name, bus in self._buses.items()}

    def _matches(self, prefix: str, bus: str) -> bool:
        return all(wanted in ("+", level) for wanted, level in zip(self._filter, (prefix, bus)))

    def _find(self, prefix: str, bus: str) -> Optional[_Bus]:
        name = f"{prefix}-{bus}"
        with self._lock:
            found = self._buses.get(name)
            if found is not None or not self._matches(prefix, bus):
                return found
            if self._frozen:
                if name not in self._late:
                    self._late.add(name)
                    self._report(f"{name} began publishing after the start: it is not read")
                return None
            self._last_learned = time.monotonic()
            self._lock.notify_all()
            self.received.add_bus(name)
            found = self._buses[name] = _Bus(name)
            return found

    def _deliver(self, bus: _Bus, payload: bytes) -> None:
        try:
            batch = decode_batch(payload)
        except ValueError as error:
            self._report(f"{bus.name}: a message that is no batch of frames: {error}")
            return
        verdict = bus.sequences.take(batch.sequence)
        with self._lock:
            bus.duplicates += verdict.duplicate
            bus.lost += verdict.lost
        if verdict.duplicate:
            return
        if verdict.lost:
            self._report(f"{bus.name}: {verdict.lost} messages lost before message {batch.sequence}")
        if verdict.began_anew:
            self._report(f"{bus.name}: the server began anew (message {batch.sequence})")
        for frame in batch.frames:
            if not self.received.put(bus.name, frame):
                with self._lock:
                    bus.dropped += 1
                    first = bus.dropped == 1
                if first:
                    self._report(f"{bus.name}: the reader falls behind the broker; dropping frames")
