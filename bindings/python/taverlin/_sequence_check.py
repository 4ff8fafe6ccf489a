"""What a subscriber makes of one bus's sequence numbers (_frame_batch.py):
the next one is new, a gap counts the messages lost, one seen already is a
duplicate (QoS 1 delivers twice, the server sends again what was in flight
when its connection broke), and one far below the last means the server
began anew from 0.

    0 1 2      -> new, new, new
    0 1 1      -> the second 1 a duplicate
    0 3        -> 3 new, 2 lost
    5000 0     -> 0 new: the server began anew
"""

from typing import NamedTuple, Optional


class Verdict(NamedTuple):
    duplicate: bool = False
    lost: int = 0  # messages missing just before this one
    began_anew: bool = False


class SequenceCheck:
    # A server sends again at most the messages it had in flight and those
    # its MQTT library holds; far fewer than this.
    REPLAY_WINDOW = 1024

    def __init__(self) -> None:
        self._last: Optional[int] = None

    def take(self, sequence: int) -> Verdict:
        last, self._last = self._last, sequence
        # The first message seen says nothing of those before it: the
        # subscriber came late.
        if last is None:
            return Verdict()
        if sequence <= last:
            if last - sequence < self.REPLAY_WINDOW:
                self._last = last
                return Verdict(duplicate=True)
            return Verdict(began_anew=True)
        return Verdict(lost=sequence - last - 1)
