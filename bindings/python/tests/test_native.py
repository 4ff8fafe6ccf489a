"""Raw calls through the ctypes prototypes."""

import ctypes
import os
import unittest

from taverlin import _native
from native_library import require_library

HANDLE = (_native.DEVICE_TYPE << 16) | (5 << 8)


class LibraryCandidatesTest(unittest.TestCase):
    def test_environment_variable_comes_first_then_the_package_folder(self):
        candidates = _native.library_candidates({"TAVERLIN_LIBRARY": "/opt/x/libtaverlin.so"}, "/pkg/taverlin")
        self.assertEqual(candidates[0], "/opt/x/libtaverlin.so")
        self.assertEqual(os.path.dirname(candidates[1]), "/pkg/taverlin")
        self.assertEqual(os.path.dirname(candidates[2]), "/pkg")

    def test_without_the_variable_the_package_folder_is_first(self):
        candidates = _native.library_candidates({}, "/pkg/taverlin")
        self.assertEqual(os.path.dirname(candidates[0]), "/pkg/taverlin")
        self.assertGreaterEqual(len(candidates), 3)


class RawCallTest(unittest.TestCase):
    def setUp(self):
        self.lib = require_library()

    def test_device_info(self):
        info = _native.DeviceInfo()
        ctypes.memset(ctypes.byref(info), 0xFF, ctypes.sizeof(info))
        self.assertEqual(self.lib.VELA_GetDeviceInf(HANDLE, info), 1)
        self.assertEqual(info.hardware_version, 0x0100)
        self.assertEqual(info.interface_version, 0x0100)
        self.assertEqual(info.channel_count, 1)
        self.assertEqual(info.serial_number, b"1234567890")
        self.assertEqual(info.hardware_type, b"TAVERLIN")
        self.assertEqual(bytes(info.reserved), bytes(9))
        self.assertEqual(self.lib.VELA_GetDeviceInf(HANDLE, None), 0)

    def test_status_records_are_zeroed(self):
        for record, call in ((_native.ChannelStatus(), self.lib.VELA_ReadChannelStatus),
                             (_native.ChannelErrorInfo(), self.lib.VELA_ReadChannelErrInfo)):
            with self.subTest(record=type(record).__name__):
                ctypes.memset(ctypes.byref(record), 0xFF, ctypes.sizeof(record))
                self.assertEqual(call(HANDLE, record), 1)
                self.assertEqual(bytes(record), bytes(ctypes.sizeof(record)))

    def test_handles_out_of_range_are_refused(self):
        for handle in (0, (45 << 16) | (5 << 8), (_native.DEVICE_TYPE << 16) | (32 << 8), 0x012C0500):
            with self.subTest(handle=hex(handle)):
                self.assertEqual(self.lib.VELA_ClearBuffer(handle), 0)
                self.assertEqual(self.lib.VELA_GetReceiveNum(handle, 0), 0)

    def test_reference_calls(self):
        self.assertEqual(self.lib.VELA_GetReference(_native.DEVICE_TYPE, 5, 0, 7, None), 1)
        self.assertEqual(self.lib.VELA_GetReference(_native.DEVICE_TYPE, 40, 0, 7, None), 0)
        self.assertEqual(self.lib.VELA_SetReference(_native.DEVICE_TYPE, 5, 0, 3, None), 0)
        text = b"[UART]\r\n[CAN]\r\n[FORWARD]\r\nmode=1\r\n"
        reference = _native.ReferenceData(len(text), text)
        self.assertEqual(self.lib.VELA_SetReference(_native.DEVICE_TYPE, 5, 0, _native.REFERENCE_TEXT, reference), 1)
        # Everything after a NUL is ignored, here the FORWARD section.
        cut = b"[UART]\r\n[CAN]\r\n\0[FORWARD]\r\nmode=1\r\n"
        reference = _native.ReferenceData(len(cut), cut)
        self.assertEqual(self.lib.VELA_SetReference(_native.DEVICE_TYPE, 5, 0, _native.REFERENCE_TEXT, reference), 0)

    def test_no_property_interface(self):
        self.assertIsNone(self.lib.GetIProperty(HANDLE))
        self.assertEqual(self.lib.ReleaseIProperty(None), 0)


if __name__ == "__main__":
    unittest.main()
