"""ctypes binding of the TAVERLIN library: its records and its eighteen exports.

Only the standard library is used. The shared library is found, in this
order, through the TAVERLIN_LIBRARY environment variable (a full path), next
to this package, and through the system loader.
"""

import ctypes
import ctypes.util
import os
import sys
import threading
import time

DEVICE_TYPE = 44
ID_EXTENDED = 0x80000000
ID_REMOTE = 0x40000000
ID_MASK = 0x1FFFFFFF
FD_BRS = 0x01
REFERENCE_FILE = 1
REFERENCE_TEXT = 2


class CanFrame(ctypes.Structure):
    _fields_ = [
        ("id", ctypes.c_uint32),
        ("dlc", ctypes.c_uint8),
        ("reserved", ctypes.c_uint8 * 3),
        ("data", ctypes.c_uint8 * 8),
    ]


class CanFdFrame(ctypes.Structure):
    _fields_ = [
        ("id", ctypes.c_uint32),
        ("len", ctypes.c_uint8),
        ("flags", ctypes.c_uint8),
        ("reserved", ctypes.c_uint8 * 2),
        ("data", ctypes.c_uint8 * 64),
    ]


class TransmitRecord(ctypes.Structure):
    _fields_ = [("frame", CanFrame), ("transmit_type", ctypes.c_uint32)]


class FdTransmitRecord(ctypes.Structure):
    _fields_ = [("frame", CanFdFrame), ("transmit_type", ctypes.c_uint32)]


class ReceiveRecord(ctypes.Structure):
    _fields_ = [("frame", CanFrame), ("timestamp", ctypes.c_uint64)]


class FdReceiveRecord(ctypes.Structure):
    _fields_ = [("frame", CanFdFrame), ("timestamp", ctypes.c_uint64)]


class DeviceInfo(ctypes.Structure):
    _fields_ = [
        ("hardware_version", ctypes.c_uint16),
        ("firmware_version", ctypes.c_uint16),
        ("driver_version", ctypes.c_uint16),
        ("interface_version", ctypes.c_uint16),
        ("irq_number", ctypes.c_uint16),
        ("channel_count", ctypes.c_uint8),
        ("serial_number", ctypes.c_char * 20),
        ("hardware_type", ctypes.c_char * 40),
        ("reserved", ctypes.c_uint8 * 9),
    ]


class ChannelErrorInfo(ctypes.Structure):
    _fields_ = [("reserved", ctypes.c_uint8 * 8)]


class ChannelStatus(ctypes.Structure):
    _fields_ = [("reserved", ctypes.c_uint8 * 12)]


class ChannelCounters(ctypes.Structure):
    _fields_ = [
        ("bytes_read", ctypes.c_uint64),
        ("bytes_written", ctypes.c_uint64),
        ("records_decoded", ctypes.c_uint64),
        ("bytes_given_up", ctypes.c_uint64),
        ("frames_not_carried", ctypes.c_uint64),
        ("write_timeouts", ctypes.c_uint32),
        ("line_lost", ctypes.c_uint32),
    ]


class ChannelCountersEx(ctypes.Structure):
    """The counters record that grows: `size` is set to this record's size before each read."""

    # The first release's fields between the size and the ones added since.
    _fields_ = [("size", ctypes.c_uint32), ("reserved", ctypes.c_uint32)] + ChannelCounters._fields_ + [
        ("boundary_changes", ctypes.c_uint64),
        ("undecided_boundaries", ctypes.c_uint64),
        ("wrong_record_size", ctypes.c_uint32),
        ("reserved2", ctypes.c_uint32),
    ]


class ReferenceData(ctypes.Structure):
    _fields_ = [("length", ctypes.c_uint32), ("bytes", ctypes.c_char_p)]


# The records cross the boundary as raw memory: a layout that drifted from the
# C header would corrupt every call, so it is refused at import.
_SIZES = {
    CanFrame: 16,
    CanFdFrame: 72,
    TransmitRecord: 20,
    FdTransmitRecord: 76,
    ReceiveRecord: 24,
    FdReceiveRecord: 80,
    DeviceInfo: 80,
    ChannelErrorInfo: 8,
    ChannelStatus: 12,
    ChannelCounters: 48,
    ChannelCountersEx: 80,
    ReferenceData: 2 * ctypes.sizeof(ctypes.c_void_p),
}
for _record, _size in _SIZES.items():
    if ctypes.sizeof(_record) != _size:
        raise ImportError(f"{_record.__name__} is {ctypes.sizeof(_record)} bytes, not {_size}")

_u32 = ctypes.c_uint32
_PROTOTYPES = {
    "VELA_OpenDevice": (_u32, [_u32, _u32, _u32]),
    "VELA_CloseDevice": (_u32, [_u32]),
    "VELA_GetDeviceInf": (_u32, [_u32, ctypes.POINTER(DeviceInfo)]),
    "VELA_InitCAN": (_u32, [_u32, _u32, ctypes.c_void_p]),
    "VELA_StartCAN": (_u32, [_u32]),
    "VELA_ResetCAN": (_u32, [_u32]),
    "VELA_ClearBuffer": (_u32, [_u32]),
    "VELA_ReadChannelErrInfo": (_u32, [_u32, ctypes.POINTER(ChannelErrorInfo)]),
    "VELA_ReadChannelStatus": (_u32, [_u32, ctypes.POINTER(ChannelStatus)]),
    "VELA_Transmit": (_u32, [_u32, ctypes.POINTER(TransmitRecord), _u32]),
    "VELA_Receive": (_u32, [_u32, ctypes.POINTER(ReceiveRecord), _u32, ctypes.c_int32]),
    "VELA_TransmitFD": (_u32, [_u32, ctypes.POINTER(FdTransmitRecord), _u32]),
    "VELA_ReceiveFD": (_u32, [_u32, ctypes.POINTER(FdReceiveRecord), _u32, ctypes.c_int32]),
    "GetIProperty": (ctypes.c_void_p, [_u32]),
    "ReleaseIProperty": (_u32, [ctypes.c_void_p]),
    "VELA_GetReceiveNum": (_u32, [_u32, ctypes.c_uint8]),
    "VELA_GetReference": (_u32, [_u32, _u32, _u32, _u32, ctypes.c_void_p]),
    "VELA_SetReference": (_u32, [_u32, _u32, _u32, _u32, ctypes.POINTER(ReferenceData)]),
    "VELA_ReadChannelCounters": (_u32, [_u32, ctypes.POINTER(ChannelCounters)]),
    "VELA_ReadChannelCountersEx": (_u32, [_u32, ctypes.POINTER(ChannelCountersEx)]),
}

if sys.platform == "win32":
    _FILE_NAMES = ("TAVERLIN.dll",)
    # The 32-bit DLL uses the callee-cleans (stdcall) convention; 64-bit
    # Windows has a single convention, which WinDLL also gives.
    _LOADER = ctypes.WinDLL  # type: ignore[attr-defined]
else:
    _FILE_NAMES = ("libtaverlin.so",)
    _LOADER = ctypes.CDLL


def library_candidates(environ=os.environ, package_dir=os.path.dirname(os.path.abspath(__file__))):
    """The paths or names tried, in order, to load the library."""
    candidates = []
    if environ.get("TAVERLIN_LIBRARY"):
        candidates.append(environ["TAVERLIN_LIBRARY"])
    for folder in (package_dir, os.path.dirname(package_dir)):
        candidates.extend(os.path.join(folder, name) for name in _FILE_NAMES)
    found = ctypes.util.find_library("taverlin")
    candidates.extend([found] if found else list(_FILE_NAMES))
    return candidates


def _bind(library):
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


_lock = threading.Lock()
_library = None
_wall_at_base = None


def library():
    """The loaded library with every export's prototype set (loaded once)."""
    global _library
    with _lock:
        if _library is None:
            errors = []
            for candidate in library_candidates():
                if os.path.sep in candidate and not os.path.exists(candidate):
                    continue
                try:
                    _library = _bind(_LOADER(candidate))
                    break
                except OSError as error:
                    errors.append(f"{candidate}: {error}")
            else:
                raise OSError("TAVERLIN library not found (set TAVERLIN_LIBRARY): " + "; ".join(errors))
        return _library


def mark_timestamp_base():
    """Remembers the wall clock of the first call into the library.

    The library counts its receive timestamps from the first export call of
    the process, so that moment turns them into absolute time. Call this just
    before the first call; later calls keep the first value.
    """
    global _wall_at_base
    with _lock:
        if _wall_at_base is None:
            _wall_at_base = time.time()
        return _wall_at_base

