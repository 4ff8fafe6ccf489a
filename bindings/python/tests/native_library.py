"""Skips a test when the shared library cannot be loaded."""

import unittest

from taverlin import _native


def require_library():
    try:
        return _native.library()
    except OSError as error:
        raise unittest.SkipTest(f"the TAVERLIN library is not available: {error}")
