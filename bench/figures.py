"""What the benchmarks that run taverlin-server and taverlin-sim as programs
read of them: a process's CPU time from /proc, a simulator's counts of
bursts (one per frame in FormatConversion) from its standard error, and
the percentiles of what they measured."""

import os

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime of the process, all its threads, in seconds."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def line_counts(sim):
    """The counts of a server_rig.Simulator's latest line report
    ({"offered": N, "sent": N, "dropped": N, ...}), empty before its first."""
    lines = [line for line in sim.err.snapshot() if " line: " in line]
    if not lines:
        return {}
    words = lines[-1].split(" line: ", 1)[1].split()
    return {key: int(value) for key, value in (word.split("=", 1) for word in words if "=" in word)}


def load_over(sim):
    """Whether the simulator's bus load has ended."""
    return any("(bus load over)" in line for line in sim.err.snapshot())


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p * (len(ordered) - 1) + 0.5))]
