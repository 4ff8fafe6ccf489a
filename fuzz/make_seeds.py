#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Every seed is an edge case of the codecs or the configuration text, laid out
as its target reads its input (see the comment at the top of each
fuzz_<target>.cpp). Run it again after changing a seed; it rewrites the
directories it owns and leaves other files (reproducers) alone.
"""

import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def with_crc(data):
    crc = crc16(data)
    return bytes(data) + bytes([crc & 0xFF, crc >> 8])


def write(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "seed_" + name), "wb") as f:
        f.write(bytes(data))


# ---------------------------------------------------------------- config texts

FULL = (
    "[UART]\r\nbaud=9600\r\ndatabit=7\r\nstopbit=2\r\nparity=2\r\nmode=0\r\n"
    "[CAN]\r\ncan_id=291\r\ntype=1\r\nbrs_flag=0\r\nstandard=0\r\nformat=1\r\nterm_res=1\r\n"
    "nominal_baud=500000\r\ndata_baud=2000000\r\n"
    "[FORWARD]\r\nmode=3\r\ndirection=0\r\nuart_frame_timeout=5\r\ncan_info_enable=1\r\n"
    "can_id_enable=1\r\ncan_id_len=4\r\ncan_id_offset=2\r\ncan_timeout=10\r\n"
    "[FILTER]\r\nid=1\r\n"
)

TEXTS = {
    "full": FULL,
    "empty_sections": "[UART]\r\n[CAN]\r\n[FORWARD]\r\nmode=1\r\n",
    "uart_only": "[UART]\r\nbaud=9600\r\n",
    "no_can": "[UART]\r\nbaud=19200\r\n[FORWARD]\r\nmode=2\r\n",
    "no_forward": "[UART]\r\n[CAN]\r\ntype=1\r\n",
    "reversed_order": "[FORWARD]\r\nmode=4\r\n[CAN]\r\nformat=1\r\n[UART]\r\nbaud=57600\r\n",
    "lower_case": "[uart]\r\nbaud=9600\r\n[CAN]\r\n[FORWARD]\r\n",
    "odd_numbers": "[UART]\r\nbaud=0x1C200\r\nstopbit=1.5\r\ndatabit=65544\r\nparity= +3 x\r\n"
                   "[CAN]\r\ncan_id=4294967295\r\n[FORWARD]\r\nmode=-1\r\ncan_id_len=\t7\r\n",
    "comment_after_value": "[UART]\r\nbaud = 9600 ; comment\r\n[CAN]\r\n[FORWARD]\r\nmode=1\r\n",
    "empty_value": "[UART]\r\nbaud=\r\n[CAN]\r\n[FORWARD]\r\n",
    "key_without_equals": "[UART]\r\nbaud\r\n[CAN]\r\n[FORWARD]\r\n",
    "too_big": "[UART]\r\n[CAN]\r\ncan_id=4294967296\r\n[FORWARD]\r\n",
    "minus_too_big": "[UART]\r\n[CAN]\r\n[FORWARD]\r\nmode=-4294967296\r\n",
    "bad_forward_value": "[UART]\r\n[CAN]\r\n[FORWARD]\r\nmode=1\r\ncan_id_len=x\r\n",
    "indented_header": "[UART]\r\nbaud=9600\r\n  [CAN]\r\ntype=1\r\n[FORWARD]\r\n",
    "header_with_comment": "[UART] ; serial\r\n[UART]\r\n[CAN]\r\n[FORWARD]\r\n",
    "spaced_name": "[ UART ]\r\n[CAN]\r\n[FORWARD]\r\n",
    "empty_name": "[]\r\n=1\r\n[UART]\r\n[CAN]\r\n[FORWARD]\r\n",
    "lf_only": "[UART]\nbaud=9600\n[CAN]\n[FORWARD]\nmode=1\n",
    "cr_only": "[UART]\rbaud=1200\r[CAN]\r[FORWARD]\rmode=2\r",
    "repeated": "[UART]\r\nbaud=1\r\nbaud=2\r\n[CAN]\r\n[FORWARD]\r\nmode=1\r\n[UART]\r\ndatabit=6\r\n",
    "second_equals": "[UART]\r\nbaud=9600=19200\r\n[CAN]\r\n[FORWARD]\r\n",
    "tab_key": "[UART]\r\nbaud\t=9600\r\n [CAN]\r\n[CAN]\r\n[FORWARD]\r\n",
    "leading_lines": "junk\r\n;comment\r\n\r\n   [UART]   \r\n[CAN]\r\n[FORWARD]\r\nmode=3\r\n",
    "empty": "",
}


def text_bytes(text):
    return text.encode("latin-1")


def write_config_seeds():
    for name, text in TEXTS.items():
        write("fuzz_config_text", name, b"\x00" + text_bytes(text))
        if text:
            write("fuzz_config_file", name, text_bytes(text))
    # Bytes above 0x7F, a byte-order mark, and a NUL that ends the text.
    bom = b"\xef\xbb\xbf" + text_bytes(TEXTS["empty_sections"])
    write("fuzz_config_text", "bom", b"\x00" + bom)
    write("fuzz_config_file", "bom", bom)
    nul = text_bytes("[UART]\r\n[CAN]\r\n\x00[FORWARD]\r\nmode=1\r\n")
    write("fuzz_config_text", "nul", b"\x00" + nul)
    write("fuzz_config_file", "nul", nul)
    high = text_bytes("[UART]\r\nbaud=\xa09600\r\n[CAN]\r\n[FORWARD]\r\nmode=\xff1\r\n")
    write("fuzz_config_text", "high_bytes", b"\x00" + high)
    write("fuzz_config_file", "high_bytes", high)
    write("fuzz_config_file", "empty", b"")
    write("fuzz_config_file", "one_byte", b"[")
    # 16-bit code units: an ideographic space before a number, a lone surrogate.
    wide = "[UART]\r\nbaud=\u30009600\r\n[CAN]\r\ntype=\ud8001\r\n[FORWARD]\r\nmode=1\r\n"
    write("fuzz_config_text", "wide_units", b"\x01" + wide.encode("utf-16-le", "surrogatepass"))
    write("fuzz_config_text", "wide_full", b"\x01" + FULL.encode("utf-16-le"))


# -------------------------------------------------------------------- decoders

def decoder_input(mode, chunk, can_type=0, fmt=0, brs=0, info=0, id_len=2, id_offset=0, fix_crc=False):
    settings = bytes([
        mode | (0x80 if fix_crc else 0),
        can_type | (fmt << 2) | (brs << 4) | (info << 6),
        id_len | (id_offset << 3),
    ])
    return settings + bytes(chunk)


def write_decoder_seeds():
    rng = random.Random(2026)

    def noise(n):
        return bytes(rng.randrange(256) for _ in range(n))

    fd = dict(can_type=1, brs=1)
    seeds = {
        # Transparent
        "transparent_classic": decoder_input(1, [0x01, 0x23, 0xAA, 0xBB]),
        "transparent_extended_short": decoder_input(1, [0x00, 0x01, 0x23], fmt=1),
        "transparent_extended": decoder_input(1, [0x00, 0x00, 0x01, 0x23], fmt=1),
        "transparent_info_remote": decoder_input(1, [0xC0, 0x00, 0x00, 0x01, 0x23], info=1),
        "transparent_info_fd_bit": decoder_input(1, [0x20, 0x01, 0x23, 1, 2, 3], info=1),
        "transparent_long": decoder_input(1, [0x01, 0x23] + list(range(20))),
        "transparent_fd_10": decoder_input(1, [0x01, 0x23] + list(range(1, 11)), **fd),
        "transparent_fd_14": decoder_input(1, [0x01, 0x23] + list(range(1, 15)), **fd),
        "transparent_fd_even_type": decoder_input(1, [0x01, 0x23] + list(range(1, 9)), can_type=2),
        "transparent_fd_info": decoder_input(1, [0xBF, 0, 0, 1, 0x23] + list(range(70)), info=1, **fd),
        "transparent_full_chunk": decoder_input(1, noise(5120)),
        "transparent_fd_full_chunk": decoder_input(1, noise(5120), info=1, **fd),
        # TransparentWithId
        "with_id_offset_2": decoder_input(2, [0x11, 0x22, 0x01, 0x23, 0x33, 0x44], id_len=2, id_offset=2),
        "with_id_short": decoder_input(2, [0x11, 0x22, 0x01], id_len=2, id_offset=2),
        "with_id_len_7": decoder_input(2, [0, 0, 1, 0x23, 9, 8, 7], id_len=7),
        "with_id_len_0": decoder_input(2, list(range(20)), id_len=0),
        "with_id_offset_20": decoder_input(2, list(range(40)), id_len=4, id_offset=20),
        "with_id_only_id": decoder_input(2, [0x01, 0x23], id_len=2),
        "with_id_fd_len_0": decoder_input(2, list(range(100)), id_len=0, **fd),
        "with_id_fd_round_up": decoder_input(2, list(range(13)), id_len=3, id_offset=1, **fd),
        # FormatConversion
        "format_classic": decoder_input(3, [0x02, 0, 0, 0x01, 0x23, 0xAA, 0xBB] + [0] * 6),
        "format_classic_26": decoder_input(3, noise(26)),
        "format_classic_25": decoder_input(3, noise(25)),
        "format_classic_12": decoder_input(3, noise(12)),
        "format_unmasked_id": decoder_input(3, [0x00, 0xE0, 0, 0x01, 0x23] + [0] * 8),
        "format_fd_bit_classic": decoder_input(3, [0x20, 0, 0, 0x01, 0x23] + [7] * 8),
        "format_fd": decoder_input(3, [0x3F, 0, 0, 0x01, 0x23] + list(range(64)), **fd),
        "format_fd_138": decoder_input(3, noise(138), **fd),
        "format_fd_137": decoder_input(3, noise(137), **fd),
        "format_full_chunk": decoder_input(3, noise(5120)),
        # Modbus
        "modbus_read": decoder_input(4, [0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A]),
        "modbus_swapped_crc": decoder_input(4, [0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x0A, 0x84]),
        "modbus_three_bytes": decoder_input(4, [0x01, 0x81, 0x90]),
        "modbus_one_payload_byte": decoder_input(4, with_crc([0x07, 0x42])),
        "modbus_8_payload": decoder_input(4, with_crc([0x05] + list(range(8)))),
        "modbus_15_payload": decoder_input(4, with_crc([0x05] + list(range(15))), fmt=1),
        "modbus_full_chunk": decoder_input(4, noise(5120), fix_crc=True),
        "modbus_fd_9": decoder_input(4, with_crc([0x09] + list(range(9))), **fd),
        "modbus_fd_63": decoder_input(4, with_crc([0x09] + list(range(63))), **fd),
        "modbus_fd_64": decoder_input(4, with_crc([0x09] + list(range(64))), **fd),
        "modbus_fd_100": decoder_input(4, with_crc([0x09] + list(range(100))), fmt=1, **fd),
        "modbus_fd_even_type": decoder_input(4, with_crc([0x09] + list(range(30))), can_type=2),
        "modbus_fd_full_chunk": decoder_input(4, noise(5120), fix_crc=True, **fd),
        # No mode
        "mode_0": decoder_input(0, [0x01, 0x23, 0xAA, 0xBB]),
        "mode_5": decoder_input(5, with_crc([0x01, 0x03, 0x00])),
    }
    for name, data in seeds.items():
        write("fuzz_decoders", name, data)


# -------------------------------------------------------------------- encoders

def classic_record(can_id, dlc, data=(), transmit_type=0):
    data = bytes(data) + bytes(8 - len(data))
    return struct.pack("<IB3x8sI", can_id, dlc, data[:8], transmit_type)


def fd_record(can_id, length, data=(), flags=0, transmit_type=0):
    data = bytes(data) + bytes(64 - len(data))
    return struct.pack("<IBB2x64sI", can_id, length, flags, data[:64], transmit_type)


def encoder_input(mode, records, id_len=2, id_offset=0, fd=False):
    return bytes([mode, id_len, id_offset, 1 if fd else 0]) + b"".join(records)


def write_encoder_seeds():
    rng = random.Random(11898)
    frame = classic_record(0x123, 3, [0x11, 0x22, 0x33])
    remote = classic_record(0xC01ABCDE, 0)
    fd20 = fd_record(0x7FF, 20, range(1, 21), flags=1)
    seeds = {
        "transparent": encoder_input(1, [frame, remote, classic_record(0x1, 12, range(8))]),
        "with_id_len_2": encoder_input(2, [frame, remote], id_len=2, id_offset=0),
        "with_id_len_4_offset_1": encoder_input(2, [frame], id_len=4, id_offset=1),
        "with_id_len_1_offset_3": encoder_input(2, [frame], id_len=1, id_offset=3),
        "with_id_len_9_offset_10": encoder_input(2, [frame], id_len=9, id_offset=10),
        "with_id_len_0": encoder_input(2, [frame, classic_record(0x80000001, 16, range(8))], id_len=0),
        "format": encoder_input(3, [frame, remote, classic_record(0x5, 12, range(8)),
                                    classic_record(0x5, 16, range(8), transmit_type=0xFFFFFFFF)]),
        "format_fd": encoder_input(3, [fd20, fd_record(0xC0000001, 9, range(12))], fd=True),
        "transparent_fd": encoder_input(1, [fd_record(1, n, range(64)) for n in (10, 13, 64, 100, 0)], fd=True),
        "with_id_fd": encoder_input(2, [fd_record(0x9ABCDEF0, 33, range(64))], id_len=3, id_offset=70, fd=True),
        "modbus": encoder_input(4, [
            classic_record(0x01, 6, [0x00, 0x03, 0x00, 0x00, 0x00, 0x01]),
            classic_record(0x05, 8, [0x80, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00]),
            classic_record(0x05, 4, [0xC1, 0x0A, 0x01, 0x02]),
            classic_record(0x05, 2, [0x00, 0x07]),
            classic_record(0x05, 8, [0xE0, 1, 2, 3, 4, 5, 6, 7]),
        ]),
        "modbus_fd": encoder_input(4, [fd_record(0x11, 10, range(12)), fd_record(0x11, 64, [0x80] + list(range(63))),
                                       fd_record(0x11, 100, [0xC1] + list(range(63)))], fd=True),
        "mode_0": encoder_input(0, [frame]),
        "mode_5": encoder_input(5, [fd20], fd=True),
        "random_classic": encoder_input(2, [bytes(rng.randrange(256) for _ in range(20)) for _ in range(16)],
                                        id_len=3, id_offset=2),
        "random_fd": encoder_input(3, [bytes(rng.randrange(256) for _ in range(76)) for _ in range(6)], fd=True),
        "short_record": encoder_input(1, [frame[:9]]),
    }
    for name, data in seeds.items():
        write("fuzz_encoders", name, data)


# ------------------------------------------------------------ modbus segments

ID_5, ID_5_EXTENDED, ID_6, ID_45 = 0, 1, 2, 3
NEXT_COUNTER = 4


def segment(selector, header, length, payload=()):
    return bytes([selector, header, length]) + bytes(payload)


def write_segment_seeds():
    classic, fd = b"\x00", b"\x01"
    seeds = {
        "first_then_last": classic + segment(ID_5, 0x80, 8, [0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00])
                           + segment(ID_5, 0xC1, 4, [0x0A, 0x01, 0x02]),
        "counter_gap": classic + segment(ID_5, 0x80, 8, range(7)) + segment(ID_5, 0xC3, 3, [1, 2])
                       + segment(ID_5, 0xC1, 3, [1, 2]),
        "extended_bit_differs": classic + segment(ID_5, 0x80, 8, range(7)) + segment(ID_5_EXTENDED, 0xA1, 8, range(7)),
        "middle_without_first": classic + segment(ID_6, 0xA1, 8, range(7)) + segment(ID_6, 0xC1, 8, range(7)),
        "counter_wrap": classic + segment(ID_45, 0x9E, 8, range(7)) + segment(ID_45, 0xBF, 8, range(7))
                        + segment(ID_45, 0xA0, 8, range(7)) + segment(ID_45, 0xC1, 5, range(4)),
        "whole_between_segments": classic + segment(ID_5, 0x80, 8, range(7)) + segment(ID_6, 0x00, 6, range(5))
                                  + segment(ID_5, 0xC1, 2, [9]),
        "resend_after_last": classic + segment(ID_5, 0x80, 4, [1, 2, 3]) + segment(ID_5, 0xC1, 3, [4, 5])
                             + segment(ID_5, 0xC2, 2, [6]),
        "rejected_whole_and_type_3": classic + segment(ID_5, 0x00, 2, [1]) + segment(ID_5, 0xE0, 8, range(7))
                                     + segment(ID_5, 0x7F, 3, [1, 2]),
        "empty_segments": classic + segment(ID_6, 0x85, 0) + segment(ID_6, 0xA6, 1) + segment(ID_6, 0xC7, 0),
        "dlc_above_8": classic + segment(ID_6, 0x00, 15, range(7)) + segment(ID_6, 0x80, 12, range(7))
                       + segment(ID_6, 0xC1, 9, range(7)),
        "long_chain": classic + segment(ID_45, 0x80, 8, range(7))
                      + b"".join(segment(ID_45 | NEXT_COUNTER, 0xA0, 8, range(i, i + 7)) for i in range(40))
                      + segment(ID_45 | NEXT_COUNTER, 0xC0, 8, range(7)),
        "fd_whole_len_10": fd + segment(ID_5, 0x00, 10, range(11)),
        "fd_chain": fd + segment(ID_6, 0x80, 64, range(63)) + segment(ID_6, 0xA1, 13, range(11))
                    + segment(ID_6, 0xC2, 200, range(63)),
        "fd_rejected": fd + segment(ID_6, 0xC1, 8, range(7)) + segment(ID_6, 0x00, 1) + segment(ID_6, 0xF0, 3, [1, 2]),
    }
    for name, data in seeds.items():
        write("fuzz_modbus_segments", name, data)


# ------------------------------------------------------------------ socketcand
def write_socketcand_seeds():
    """A piece-size byte, then what a client (or a server) sends."""
    seeds = {
        "python_can_session": (5, b"< open can0 >< rawmode >< send 123 2 11 f1 >< send 1AAAAAAA 0  >< echo >"),
        "bcm_jobs": (0, b"< add 1 500000 123 2 11 22 >< update 123 1 AA >< delete 123 >"
                        b"< subscribe 0 100000 123 >< filter 0 0 456 1 F0 >< unsubscribe 456 >"),
        "remote_and_fd": (63, b"< sendrtr 7FF 8 >< fdsend 123 1 9 11 22 33 44 55 66 77 88 AA >"
                              b"< fdsend 1FFFFFFF 0 40 " + b"-80 " * 64 + b">< fdsend 123 2 0 >< fdsend 123 4 1 11 >"),
        "fdmode_first_release": (13, b"< fdmode >< fdsend 123 1 1122334455667788AA000000 >"
                                     b"< fdsend 1FFFFFFF 0 " + b"00 " * 64 + b">"),
        "savvycan_session": (3, b"< open can0 >< rawmode >< send 80000123 3 -1 -80 7f >< send 7ff 1 -81 >"
                                b"< send 123 1 -0 >"),
        "server_messages": (7, b"< hi >< ok >< frame 123 1700000000.000001 1122 >< frame 00000123 1.000000  >"
                               b"< rtr 123 1.000000 3 >< fdframe 123 1 1.000000 AABB >< fdframe 123 1.000000 1 AABB >"
                               b"< fdframe 1ABCDE00 0 2.000000  >< error bad >"),
        "extensions": (9, b"< txmarks >< ok >< frame 123 1.000000 1122 tx >< fdframe 123 01 1.000000 1122 tx >"
                          b"< counters 1300 26 100 7 2 1 0 >< error   the server is shutting down >"),
        "named_counters": (11, b"< counters names >< counters bytes_read=1300 bytes_written=26 line_lost=0 "
                                b"boundary_changes=3 wrong_record_size=1 later=x >< counters 1 2 3 >"),
        "garbage_and_nesting": (1, b"xyz< echo >\r\n< open <echo>\x00\xff< send 12G 1 00 >"),
        "overlong": (31, b"< send " + b"1" * 400 + b" >< echo >"),
        "bad_numbers": (2, b"< send 123 9 1 2 3 4 5 6 7 8 9 >< send 123 3 11 >< add 99999999999 0 1 0 >"
                           b"< send 20000000 0 >< send 800 0 >< fdsend 123 1 112233 >< fdsend 123 1 41 >"
                           b"< fdsend 123 1 3 11 22 >< fdsend 123 1 2 11 22 33 >"),
    }
    for name, (piece, data) in seeds.items():
        write("fuzz_socketcand", name, bytes([piece]) + data)


# ------------------------------------------------------------------------ DBC
DBC_HEADER = 'VERSION ""\nNS_ :\n\tCM_\nBS_:\nBU_: A B\n'


def write_dbc_seeds():
    """DBC files, whose first 64 bytes are also the frame decoded."""
    seeds = {
        "orders_and_tables": DBC_HEADER + 'BO_ 291 Engine: 8 A\n SG_ Rpm : 0|16@1+ (1,0) [0|16000] "rpm" B\n'
        ' SG_ Temp : 23|8@0- (1,-40) [0|0] "degC" B\n SG_ Gear : 24|3@1+ (1,0) [0|0] "" B\n'
        'CM_ SG_ 291 Rpm "speed";\nVAL_ 291 Gear 0 "N" 3 "D" ;\n',
        "fd_and_extended": DBC_HEADER + 'BO_ 2566844926 Wide: 64 A\n SG_ Last : 504|8@1+ (1,0) [0|0] "" B\n'
        ' SG_ Long : 3|64@1- (1,0) [0|0] "" B\n SG_ Motorola : 84|53@0+ (1,0) [0|0] "" B\n'
        'BA_DEF_ BO_ "VFrameFormat" ENUM "StandardCAN","ExtendedCAN","StandardCAN_FD","ExtendedCAN_FD";\n'
        'BA_ "VFrameFormat" BO_ 2566844926 3;\n',
        "floats": DBC_HEADER + 'BO_ 512 F: 16 A\n SG_ S : 0|32@1- (1,0) [0|0] "" B\n'
        ' SG_ D : 71|64@0- (2,1) [0|0] "" B\nSIG_VALTYPE_ 512 S : 1;\nSIG_VALTYPE_ 512 D : 2;\n',
        "multiplexed": DBC_HEADER + 'BO_ 100 M: 8 A\n SG_ Sw M : 0|4@1+ (1,0) [0|0] "" B\n'
        ' SG_ Sub m1M : 8|4@1+ (1,0) [0|0] "" B\n SG_ Deep m2 : 16|8@1+ (1,0) [0|0] "" B\n'
        ' SG_ Plain m0 : 16|16@0+ (1,0) [0|0] "" B\nSG_MUL_VAL_ 100 Sub Sw 1-1, 4-5;\nSG_MUL_VAL_ 100 Deep Sub 2-3;\n',
        "beyond_the_message": DBC_HEADER + 'BO_ 1 Short: 2 A\n SG_ Far : 12|8@1+ (1,0) [0|0] "" B\n'
        ' SG_ FarMotorola : 15|24@0+ (1,0) [0|0] "" B\n',
        "unterminated_string": DBC_HEADER + 'CM_ "open\n',
        "bad_multiplexing": DBC_HEADER + 'BO_ 1 M: 8 A\n SG_ A m1M : 0|8@1+ (1,0) [0|0] "" B\n'
        ' SG_ B m1M : 8|8@1+ (1,0) [0|0] "" B\nSG_MUL_VAL_ 1 A B 1-1;\nSG_MUL_VAL_ 1 B A 1-1;\n',
    }
    for name, text in seeds.items():
        write("fuzz_dbc", name, text.encode())


def main():
    write_config_seeds()
    write_decoder_seeds()
    write_encoder_seeds()
    write_segment_seeds()
    write_socketcand_seeds()
    write_dbc_seeds()


if __name__ == "__main__":
    main()
