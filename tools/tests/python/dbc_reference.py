#!/usr/bin/env python3
"""Our DBC decoder (through tests/dbc/dbc_probe) against Debian's
python3-canmatrix, on the same random frames of a table of DBC files.

usage: dbc_reference.py PATH/TO/dbc_probe [FRAMES_PER_FILE]

Every file's frames are decoded by both; a frame disagrees when the set of
signals differs (multiplexing), a raw value differs, a physical value differs
by more than 1e-9 relative, or a value table's text differs. Exits 0 with no
disagreement, 1 with the first few shown, 77 (skipped) without canmatrix.
"""
import math
import os
import random
import subprocess
import sys
import tempfile

try:
    import canmatrix.formats
except ImportError:
    print("canmatrix is missing: apt-get install python3-canmatrix")
    sys.exit(77)

HEADER = """VERSION "1.0"

NS_ :
\tNS_DESC_
\tCM_
\tBA_DEF_
\tBA_
\tVAL_
\tSIG_VALTYPE_

BS_:

BU_: Engine Dash Gateway
"""

FILES = {
    # Both byte orders, signed and unsigned, factor and offset, ranges,
    # units, several receivers, comments and value tables.
    "orders_and_scaling": HEADER + """
VAL_TABLE_ Gears 0 "Neutral" 1 "First" 2 "Second" ;

BO_ 291 EngineData: 8 Engine
 SG_ Rpm : 0|16@1+ (0.25,0) [0|16000] "rpm" Dash,Gateway
 SG_ Temp : 16|8@1- (1,-40) [-40|215] "degC" Dash
 SG_ Gear : 24|3@1+ (1,0) [0|7] "" Dash
 SG_ Pressure : 39|12@0+ (0.1,-50) [0|0] "kPa" Dash
 SG_ Torque : 43|13@0- (0.5,0) [-1000|1000] "Nm" Gateway
 SG_ Odd : 57|7@1- (3,7) [0|0] "" Vector__XXX

BO_ 1024 Body: 6 Gateway
 SG_ Door : 7|1@0+ (1,0) [0|1] "" Dash
 SG_ Window : 6|15@0+ (1,0) [0|0] "%" Dash
 SG_ Level : 23|24@0- (0.001,0) [0|0] "m" Dash
 SG_ Spare : 40|8@1+ (1,0) [0|0] "" Dash

BO_ 2047 Last: 1 Dash
 SG_ Bit0 : 0|1@1+ (1,0) [0|0] "" Engine
 SG_ Rest : 1|7@1- (1,0) [0|0] "" Engine

CM_ "A bus of three nodes.";
CM_ BU_ Engine "the engine controller";
CM_ BO_ 291 "sent every 10 ms";
CM_ SG_ 291 Rpm "crankshaft speed";
VAL_ 291 Gear 0 "Neutral" 1 "First" 2 "Second" 3 "Drive" 7 "Error" ;
VAL_ 2047 Rest -1 "minus one" 5 "five" ;
""",
    # Extended identifiers (bit 31 of the DBC id), CAN FD up to 64 bytes by
    # VFrameFormat, and 64-bit signals across nine bytes in both orders.
    "extended_and_fd": HEADER + """
BO_ 2566844926 ExtClassic: 8 Engine
 SG_ Whole : 0|64@1+ (1,0) [0|0] "" Dash
BO_ 2147483649 ExtSigned: 8 Engine
 SG_ Whole : 7|64@0- (1,0) [0|0] "" Dash
BO_ 2684354559 FdLong: 64 Gateway
 SG_ Across : 3|64@1+ (1,0) [0|0] "" Dash
 SG_ AcrossMotorola : 84|64@0- (2,1) [0|0] "" Dash
 SG_ LastByte : 504|8@1+ (1,0) [0|0] "" Dash
 SG_ LastBit : 511|1@0+ (1,0) [0|0] "" Dash
 SG_ Middle : 200|33@1- (0.125,-3) [0|0] "" Dash
 SG_ MiddleMotorola : 300|29@0+ (1e-3,2) [0|0] "" Dash
BO_ 300 FdStandard: 24 Gateway
 SG_ First : 0|12@1+ (1,0) [0|0] "" Dash
 SG_ Next : 167|20@0- (1,0) [0|0] "" Dash

BA_DEF_ BO_ "VFrameFormat" ENUM "StandardCAN","ExtendedCAN","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","reserved","StandardCAN_FD","ExtendedCAN_FD";
BA_DEF_ BO_ "GenMsgCycleTime" INT 0 65535;
BA_DEF_DEF_ "VFrameFormat" "StandardCAN";
BA_DEF_DEF_ "GenMsgCycleTime" 100;
BA_ "VFrameFormat" BO_ 2684354559 15;
BA_ "VFrameFormat" BO_ 300 14;
BA_ "GenMsgCycleTime" BO_ 300 20;
""",
    # IEEE float and double, both orders, with and without scaling.
    "floats": HEADER + """
BO_ 512 Floats: 16 Engine
 SG_ Single : 0|32@1- (1,0) [0|0] "" Dash
 SG_ SingleMotorola : 39|32@0- (2,0.5) [0|0] "V" Dash
 SG_ Double : 64|64@1- (1,0) [0|0] "" Dash
BO_ 513 DoubleMotorola: 8 Engine
 SG_ Value : 7|64@0- (0.5,-1) [0|0] "A" Dash

SIG_VALTYPE_ 512 Single : 1;
SIG_VALTYPE_ 512 SingleMotorola : 1;
SIG_VALTYPE_ 512 Double : 2;
SIG_VALTYPE_ 513 Value : 2;
""",
    # A switch (M) and the signals it selects (m<n>), in both orders.
    "multiplexed": HEADER + """
BO_ 1536 Diagnostics: 8 Gateway
 SG_ Page M : 0|3@1+ (1,0) [0|0] "" Dash
 SG_ Always : 56|8@1+ (1,0) [0|0] "" Dash
 SG_ Volts m0 : 8|16@1+ (0.01,0) [0|0] "V" Dash
 SG_ Amps m0 : 24|16@1- (0.1,0) [0|0] "A" Dash
 SG_ Code m1 : 15|24@0+ (1,0) [0|0] "" Dash
 SG_ Temp m2 : 8|12@1- (0.5,-20) [0|0] "degC" Dash
 SG_ Flag m7 : 3|1@1+ (1,0) [0|0] "" Dash

VAL_ 1536 Page 0 "power" 1 "fault" 2 "thermal" ;
""",
    # Extended multiplexing: a switch selected by another (m1M), and the
    # ranges of SG_MUL_VAL_ in place of the single m<n>.
    "extended_multiplexing": HEADER + """
BO_ 100 Nested: 8 Engine
 SG_ Outer M : 0|4@1+ (1,0) [0|0] "" Dash
 SG_ Inner m1M : 15|4@0+ (1,0) [0|0] "" Dash
 SG_ Deep m2 : 16|8@1- (0.5,0) [0|0] "" Dash
 SG_ Wide m3 : 31|16@0+ (1,0) [0|0] "" Dash
 SG_ Plain : 56|8@1+ (1,0) [0|0] "" Dash
BO_ 2147483748 NestedExt: 12 Engine
 SG_ Kind M : 0|8@1+ (1,0) [0|0] "" Dash
 SG_ Low m0 : 8|32@1+ (1,0) [0|0] "" Dash
 SG_ High m0 : 40|32@1- (1,0) [0|0] "" Dash

SG_MUL_VAL_ 100 Inner Outer 1-1, 4-5;
SG_MUL_VAL_ 100 Deep Inner 2-3;
SG_MUL_VAL_ 100 Wide Outer 3-3, 8-15;
SG_MUL_VAL_ 2147483748 Low Kind 0-100;
SG_MUL_VAL_ 2147483748 High Kind 50-255;
""",
}


def random_signal_file(seed, messages=40):
    """Signals of random position, length, order, sign and scaling that fit
    their messages, some of them floats."""
    rng = random.Random(seed)
    lines = [HEADER]
    valtypes = []
    used = set()
    for m in range(messages):
        length = rng.choice([1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64])
        extended = rng.random() < 0.4
        ident = rng.randrange(0x20000000) if extended else rng.randrange(0x800)
        while (ident, extended) in used:
            ident = rng.randrange(0x20000000) if extended else rng.randrange(0x800)
        used.add((ident, extended))
        lines.append(f"BO_ {ident | (0x80000000 if extended else 0)} M{m}: {length} Engine")
        for s in range(rng.randrange(1, 12)):
            kind = rng.random()
            size = 32 if kind < 0.05 else 64 if kind < 0.08 else rng.randrange(1, min(64, 8 * length) + 1)
            if size > 8 * length:
                size = 8 * length
            intel = rng.random() < 0.5
            if intel:
                start = rng.randrange(0, 8 * length - size + 1)
            else:
                # The signal's first bit, counted from the top of byte 0, and
                # its start bit in the sawtooth numbering.
                first = rng.randrange(0, 8 * length - size + 1)
                start = first // 8 * 8 + 7 - first % 8
            signed = rng.random() < 0.5
            factor = rng.choice(["1", "0.5", "0.1", "3", "0.001", "1e-5", "-2", "0.0625"])
            offset = rng.choice(["0", "-40", "100", "0.5", "-1e3"])
            lines.append(f" SG_ S{s} : {start}|{size}@{1 if intel else 0}{'-' if signed else '+'} "
                         f"({factor},{offset}) [0|0] \"u{s}\" Dash")
            if size in (32, 64) and kind < 0.08:
                valtypes.append(f"SIG_VALTYPE_ {ident | (0x80000000 if extended else 0)} S{s} : "
                                f"{1 if size == 32 else 2};")
    return "\n".join(lines + [""] + valtypes) + "\n"


def cansend(frame, data):
    ident = frame.arbitration_id.id
    text = f"{ident:08X}" if frame.arbitration_id.extended else f"{ident:03X}"
    return text + ("##0" if len(data) > 8 else "#") + data.hex().upper()


def same_number(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    if math.isinf(a) or math.isinf(b):
        return a == b
    return abs(a - b) <= 1e-9 * max(abs(a), abs(b)) or a == b


def ours_parsed(line):
    fields = line.split("\t")
    signals = {}
    for field in fields[1:]:
        name, value = field.split("=", 1)
        parts = value.split(":", 2) + [None, None]
        signals[name] = (parts[0], parts[1], parts[2])
    return fields[0], signals


def disagreements(name, text, probe, count, rng):
    folder = tempfile.mkdtemp(prefix="dbc_reference_")
    path = os.path.join(folder, name + ".dbc")
    with open(path, "w") as file:
        file.write(text)
    frames = canmatrix.formats.loadp_flat(path).frames
    picked = [rng.choice(frames) for _ in range(count)]
    payloads = [bytes(rng.randrange(256) for _ in range(f.size)) for f in picked]
    result = subprocess.run([probe, path], input="\n".join(cansend(f, d) for f, d in zip(picked, payloads)) + "\n",
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        return [f"{name}: dbc_probe failed: {result.stderr.strip()}"]
    found = []
    for frame, data, line in zip(picked, payloads, result.stdout.splitlines()):
        message, ours = ours_parsed(line)
        theirs = frame.decode(data)
        where = f"{name}: {cansend(frame, data)}"
        if message != frame.name:
            found.append(f"{where}: message {message}, canmatrix {frame.name}")
            continue
        if set(ours) != set(theirs):
            found.append(f"{where}: signals {sorted(ours)}, canmatrix {sorted(theirs)}")
            continue
        for signal, value in theirs.items():
            raw, physical, label = ours[signal]
            if isinstance(value.raw_value, float):
                raw_same = same_number(float(raw), value.raw_value)
            else:
                raw_same = int(raw) == value.raw_value
            physical_same = same_number(float(physical), float(value.phys_value))
            their_label = value.named_value if isinstance(value.named_value, str) else None
            if not raw_same or not physical_same or label != their_label:
                found.append(f"{where}: {signal} raw {raw} physical {physical} text {label}; canmatrix raw "
                             f"{value.raw_value} physical {value.phys_value} text {their_label}")
                break
    return found


def main():
    probe = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    files = dict(FILES)
    for seed in range(3):
        files[f"random_signals_{seed}"] = random_signal_file(seed)
    rng = random.Random(20270102)
    total = []
    for name, text in files.items():
        found = disagreements(name, text, probe, count, rng)
        print(f"{name}: {count} frames, {len(found)} disagreements")
        total += found
    for line in total[:20]:
        print(line)
    print(f"{len(files) * count - len(total)} passed, {len(total)} failed")
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
