"""The ctypes records and prototypes against the public C header."""

import ctypes
import os
import re
import unittest

from taverlin import _native

HEADER = os.path.join(os.path.dirname(__file__), "..", "..", "..", "include", "taverlin.h")

_C_SCALARS = {"uint32_t": ctypes.c_uint32, "int32_t": ctypes.c_int32, "uint8_t": ctypes.c_uint8}


def _header_text():
    with open(HEADER, encoding="utf-8") as header:
        return header.read()


def _evaluate(expression: str) -> int:
    # The header states sizes as numbers or as multiples of sizeof(void*).
    expression = expression.replace("sizeof(void*)", str(ctypes.sizeof(ctypes.c_void_p)))
    if not re.fullmatch(r"[\d\s*+]+", expression):
        raise ValueError(f"unexpected size expression {expression!r}")
    return eval(expression)  # digits and arithmetic only, checked above


def _record(name: str):
    return getattr(_native, name)


@unittest.skipUnless(os.path.exists(HEADER), "the C header is not beside this checkout")
class LayoutTest(unittest.TestCase):
    def setUp(self):
        self.header = _header_text()

    def test_record_sizes_match_the_header(self):
        sizes = re.findall(r"sizeof\(TAVERLIN_(\w+)\) == ([^,]+),", self.header)
        self.assertGreaterEqual(len(sizes), 10)
        for name, expression in sizes:
            with self.subTest(record=name):
                self.assertEqual(ctypes.sizeof(_record(name)), _evaluate(expression))

    def test_field_offsets_match_the_header(self):
        offsets = re.findall(r"offsetof\(TAVERLIN_(\w+), (\w+)\) == ([^,]+),", self.header)
        self.assertGreaterEqual(len(offsets), 10)
        for name, field, expression in offsets:
            with self.subTest(record=name, field=field):
                self.assertEqual(getattr(_record(name), field).offset, _evaluate(expression))

    def test_every_header_record_is_bound(self):
        for name in re.findall(r"typedef struct TAVERLIN_(\w+) \{", self.header):
            with self.subTest(record=name):
                self.assertTrue(issubclass(_record(name), ctypes.Structure))

    def test_prototypes_match_the_header(self):
        declarations = re.findall(
            r"TAVERLIN_API (\w+\*?) TAVERLIN_CALL (\w+)\(([^)]*)\);", self.header)
        self.assertEqual(sorted(name for _, name, _ in declarations), sorted(_native._PROTOTYPES))
        for result, name, arguments in declarations:
            restype, argtypes = _native._PROTOTYPES[name]
            parameters = [" ".join(part.split()) for part in arguments.split(",")]
            with self.subTest(export=name):
                self.assertEqual(len(argtypes), len(parameters))
                self._assert_type(result, restype)
                for parameter, argtype in zip(parameters, argtypes):
                    self._assert_type(parameter.rsplit(" ", 1)[0] + ("*" if "*" in parameter else ""), argtype)

    def _assert_type(self, c_type: str, ctypes_type):
        c_type = c_type.replace("const ", "").replace(" ", "")
        if c_type.endswith("*"):
            pointee = c_type.rstrip("*")
            if pointee == "void":
                self.assertIs(ctypes_type, ctypes.c_void_p)
            else:
                self.assertIs(ctypes_type._type_, _record(pointee.replace("TAVERLIN_", "")))
        else:
            self.assertIs(ctypes_type, _C_SCALARS[c_type])


if __name__ == "__main__":
    unittest.main()
