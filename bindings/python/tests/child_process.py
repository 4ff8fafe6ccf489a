"""Stopping the programs a test starts, as Ctrl-C would."""

import signal
import subprocess


def interrupt(process: subprocess.Popen, timeout: float = 10.0) -> None:
    """SIGINT, then SIGKILL when it has not ended within `timeout`; closes its pipes."""
    if process.poll() is None:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for stream in (process.stdout, process.stderr):
        if stream is not None:
            stream.close()
