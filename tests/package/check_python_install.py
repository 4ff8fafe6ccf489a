"""Run by scripts/test-package.sh with the python3 of an install of the
taverlin package: the package has the release's version and the MIT licence
in its metadata, python-can finds its interface through the entry point,
and the library it loads is the one in the folder given (read from the
process's own map, whichever way the binding found it).
    check_python_install.py VERSION LIBRARY_FOLDER
"""

import importlib.metadata
import os
import sys

import can

import taverlin
from taverlin import _native
from taverlin.can_plugin import TaverlinBus


def loaded_library_path():
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if os.path.basename(path).startswith("libtaverlin.so"):
                return path
    return None


def main(version, library_folder):
    failures = []
    if importlib.metadata.version("taverlin") != version:
        failures.append(f"metadata version {importlib.metadata.version('taverlin')}, not {version}")
    if importlib.metadata.metadata("taverlin")["License"] != "MIT":
        failures.append(f"metadata licence {importlib.metadata.metadata('taverlin')['License']}, not MIT")
    if can.interface._get_class_for_interface("taverlin") is not TaverlinBus:
        failures.append("python-can does not find the taverlin interface")
    info = _native.DeviceInfo()
    if _native.library().VELA_GetDeviceInf(_native.DEVICE_TYPE << 16, info) != 1 or info.hardware_type != b"TAVERLIN":
        failures.append("VELA_GetDeviceInf did not answer")
    path = loaded_library_path()
    if path is None or os.path.dirname(os.path.realpath(path)) != os.path.realpath(library_folder):
        failures.append(f"loaded {path}, not a library in {library_folder}")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if not failures:
        print(f"  taverlin {version} from {os.path.dirname(taverlin.__file__)}, library {path}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
