#!/usr/bin/env python3
"""Writes the seed corpora under corpus/: hand-made inputs that reach each
target's main paths. Inputs found by fuzzing (regression cases) are committed
beside them under their own names and are not made here.

    python3 fuzz/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RECORD = 2048
STAMP_1995 = 803608867  # 1995-06-20 00:41:07 UTC
SEP = b"\n--8<--\n"


def put(name, target, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def text_at(buf, offset, text):
    buf[offset:offset + len(text)] = text


def config(sysop=b"SYSOP", guest=b"GUEST", prefix=b"AB", numeric=0, dirs=()):
    c = bytearray(RECORD)
    c[0:4] = struct.pack("<HH", 293, 3)
    text_at(c, 414, sysop)
    text_at(c, 423, guest)
    text_at(c, 432, prefix)
    c[865] = numeric
    for offset, d in zip((69, 138, 207, 276, 345, 917), dirs):
        text_at(c, offset, d)
    return c


def record(n, handle=b"", level=2, scrambled=0, counters_time=STAMP_1995):
    r = bytearray(RECORD)
    r[0:4] = struct.pack("<i", n)
    text_at(r, 4, handle)
    r[275:287] = struct.pack("<iii", STAMP_1995, counters_time, STAMP_1995)
    r[287:289] = struct.pack("<h", level)
    r[969:973] = struct.pack("<I", 7)  # a month counter, for the rollover
    r[1078] = scrambled
    if scrambled:
        for i in range(1024):
            r[i] ^= 0xA5
    return bytes(r)


def time_parse():
    texts = [b"95/3/15", b"1995/3/15", b"95-3-15", b"2001/1/2", b"3/15", b"15", b"12",
             b"12:30", b"12:", b"95/3/15 12:30:45", b"95/3/15 25:00", b"95/3/15xyz",
             b"3/15xyz", b"12:30x", b"95/0/15", b"0/15", b"", b" 12", b"1995", b"65/1/1",
             b"2038/1/19 12:14:08", b"95/3/15  \t12:30", b"-5/3/3", b"99999/1/1",
             b"1" * 300 + b" 12:00"]
    for i, t in enumerate(texts):
        put("text-%02d" % i, "time_parse", t)


def member_id():
    def entry(text, sysop=b"SYSOP", guest=b"GUEST", prefix=b"AB", numeric=0, count=100):
        names = b"".join(n.ljust(9, b"\0")[:9] for n in (sysop, guest, prefix))
        return names + bytes([numeric]) + struct.pack("<i", count) + text

    cases = [entry(b"SYSOP"), entry(b"sYsOp"), entry(b"GUEST"), entry(b"AB000012"),
             entry(b"ab000012"), entry(b"AB000100"), entry(b"AB000000"), entry(b"AB00012"),
             entry(b"AB0000012"), entry(b"AB 00012"), entry(b"AB00012X"), entry(b"AB-00001"),
             entry(b"AB+00012"), entry(b"12"), entry(b"12", numeric=1),
             entry(b" 12xy", numeric=1), entry(b"00000012", prefix=b""),
             entry(b"AB000012", count=1), entry(b"", sysop=b""),
             entry(b"AB000001", sysop=b"AB000001"),
             entry(b"ABCDEFGH", sysop=b"ABCDEFGHI", guest=b"IJKLMNOPQ", prefix=b"ABCDEFGHX"),
             entry(b"\x82\x60\x82\x61", sysop=b"\x82\x60\x82\x81"),
             entry(b"AB99999999", count=0x7FFFFFFF, numeric=1)]
    for i, c in enumerate(cases):
        put("id-%02d" % i, "member_id", c)


def range_list():
    def entry(text, low=1, high=10, mode=1, fill=0):
        return struct.pack("<hhbB", low, high, mode, fill) + text

    cases = [entry(b""), entry(b"7"), entry(b"3-5"), entry(b"5-5"), entry(b"5-3"), entry(b"0"),
             entry(b"11"), entry(b"3-12"), entry(b"1,3-5 8"), entry(b" \t1 , 2,,\t"),
             entry(b"1-10", mode=3, fill=0x5A), entry(b"2-9", mode=2, fill=0xFF),
             entry(b"0-32767", low=0, high=32767, mode=3), entry(b"99999", high=32767),
             entry(b"1-"), entry(b"-1"), entry(b"+1"), entry(b"1--2"), entry(b"4x"),
             entry(b"3-5", mode=0), entry(b"3-5", mode=7), entry(b"3-5", mode=-1),
             entry(b"3", low=5, high=2)]
    for i, c in enumerate(cases):
        put("list-%02d" % i, "range_list", c)


def sjis():
    cases = [b"ABC\0B", b"\x82\x50\x82\x51\x82\x52", b"\x88\x9f\x8a\xbf\0\x8a\xbf",
             b"\x83\x4b\x83\x70\x83\x94\x83\x7f", b"\x82\xa0\x82\xf1\x82\xde", b"\x81\x30",
             b"abc\x81", b"\x83\x5c\0\\", b"\x83\x41\0a", b";comment", b"\x81\x47x",
             b" ;", b"\x81\x42\x81\x75\x81\x76\x81\x97\x81\x40", b"\x82\x60\x82\x81Qq\0Q",
             b"\xb1\xdf\xa1", b"\x81\x81\x81\x81\0\x81\x81"]
    for i, c in enumerate(cases):
        put("text-%02d" % i, "sjis", c)


def host_config():
    plain = config(dirs=(b"C:\\HOST", b"/srv/host/", b"", b"\x83\x5c", b"TEMP", b"D"))
    put("standard", "host_config", bytes(plain))
    put("double-length", "host_config", bytes(plain) * 2)
    put("one-short", "host_config", bytes(plain[:-1]))
    put("empty", "host_config", b"")
    put("no-terminators", "host_config", b"A" * RECORD)
    temp = bytearray(plain)
    temp[986:988] = struct.pack("<h", -9999)
    put("temp-number", "host_config", bytes(temp))


def member_file():
    sysop = record(0, b"SYSOP", level=7)
    members = [record(n, b"member %d" % n, scrambled=n % 2) for n in (1, 2)]
    erased = record(3, b"", level=0, scrambled=1)
    put("empty-append", "member_file", bytes([2]))
    put("empty-append-sysop", "member_file", bytes([6]))
    put("sysop-only", "member_file", bytes([0]) + sysop)
    put("members", "member_file", bytes([3]) + sysop + b"".join(members))
    put("last-erased", "member_file", bytes([1]) + sysop + members[0] + erased)
    put("partial-tail", "member_file", bytes([3]) + sysop + b"\x01" * 904)
    rolls = [record(1, counters_time=0), record(2, counters_time=0x7FFFFFFF),
             record(3, counters_time=-1)]
    put("rollovers", "member_file", bytes([0]) + sysop + b"".join(rolls))


def member_list():
    sysop = bytearray(record(0, b"Sysop", level=7))
    sysop[1079:1081] = struct.pack("<H", 0x7D31)
    kana = "やまだ".encode("cp932")
    members = [record(1, kana), record(2, "表示".encode("cp932"), scrambled=1),
               record(3, b"KATO", level=0, scrambled=1), record(4, b"Ka,\"to\"\x1b\x80")]
    odd = bytearray(record(5, b"A" * 18 + b"B", level=9, scrambled=2))
    odd[1071] = 0x41
    sysop = bytes(sysop)
    put("members", "member_list", b"kato" + SEP + sysop + b"".join(members))
    put("faults", "member_list", "ｶﾀ".encode("cp932") + SEP + sysop + bytes(odd) + b"\x01" * 100)
    put("backslash", "member_list", b"\\" + SEP + sysop + members[1])
    put("no-needle", "member_list", bytes(sysop) + bytes(RECORD))
    put("empty", "member_list", b"")


def command():
    def entry(args, answer=b"", kx=None, ids=None):
        parts = [b"\0".join(args), answer]
        if kx is not None:
            parts.append(bytes(kx))
            if ids is not None:
                parts.append(ids)
        return SEP.join(parts)

    kx = config()
    sysop = record(0, b"SYSOP", level=7)
    m1 = record(1, b"\x89\xef\x88\xf5", scrambled=1)
    m2 = record(2, b"member two")
    erased = record(3, b"", level=0, scrambled=1)
    host = sysop + m1 + m2
    cases = {
        "erase-yes": entry([b"AB000002"], b"y\n", kx, host),
        "erase-scrambled-yes": entry([b"ab000001"], b"Yes\n", kx, host),
        "erase-no": entry([b"AB000002"], b"n\n", kx, host),
        "erase-end-of-input": entry([b"AB000002"], b"", kx, host),
        "erase-sysop": entry([b"sysop"], b"y\n", kx, host),
        "erase-guest": entry([b"GUEST"], b"y\n", kx, host),
        "erase-past-end": entry([b"AB000003"], b"y\n", kx, host),
        "erase-numeric": entry([b"2"], b"y\n", config(numeric=1), host),
        "erase-last-id-wins": entry([b"AB000001", b"-x", b"AB000002"], b"y\n", kx, host),
        "remove-last-yes": entry([b"/l"], b"y\n", kx, host + erased),
        "remove-last-not-erased": entry([b"-l"], b"y\n", kx, host),
        "remove-last-partial": entry([b"/lx"], b"y\n", kx, host + erased + b"\0" * 100),
        "remove-last-empty": entry([b"/l"], b"y\n", kx, b""),
        "remove-last-with-id": entry([b"/l", b"AB000001"], b"y\n", kx, host),
        "usage": entry([b"-?", b"AB000001"], b"y\n", kx, host),
        "no-arguments": entry([], b"", kx, host),
        "no-member-file": entry([b"AB000001"], b"y\n", kx),
        "no-config": entry([b"AB000001"], b"y\n"),
        "short-config": entry([b"AB000001"], b"y\n", kx[:100], host),
        "long-id": entry([b"A" * 100], b"y\n", kx, host),
    }
    for name, data in cases.items():
        put(name, "command", data)


def environment():
    cases = [b"JST-9", b"EST5EDT", b"GMT0", b"UTC", b"Europe/Paris", b"", b"ABC+12DEF",
             b"ABC123", b"7D31", b"0x7d31", b"0X", b"FFFF", b"10000", b"0x0000ffff", b"12g"]
    for i, c in enumerate(cases):
        put("text-%02d" % i, "environment", c)


def line_reader():
    def entry(content, size=80, first_word=0):
        return struct.pack("<hB", size, first_word) + content

    lines = b"first line\n\n; comment\nword rest\tof it\n\n\nlast without newline"
    cases = [entry(lines), entry(lines, first_word=1), entry(lines, size=5),
             entry(lines, size=2, first_word=1), entry(lines, size=1), entry(lines, size=0),
             entry(lines, size=-3), entry(b""), entry(b"\n\n\n"), entry(b"a\0b\nc\r\n"),
             entry(b"x" * 300 + b"\nshort\n", size=256)]
    for i, c in enumerate(cases):
        put("file-%02d" % i, "line_reader", c)


if __name__ == "__main__":
    time_parse()
    member_id()
    range_list()
    sjis()
    host_config()
    member_file()
    member_list()
    command()
    environment()
    line_reader()
