"""python-can when it is installed, and whether it finds the taverlin interface."""

import unittest
from importlib import metadata

try:
    import can
except ImportError:  # the suite runs without python-can too
    can = None


def _plugin_registered() -> bool:
    return can is not None and any(entry.name == "taverlin" for entry in metadata.entry_points(group="can.interface"))


requires_can = unittest.skipIf(can is None, "python-can is not installed")
requires_plugin = unittest.skipUnless(_plugin_registered(), "python-can or the installed taverlin package is missing")
