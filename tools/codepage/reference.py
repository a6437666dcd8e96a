#!/usr/bin/env python3
"""Dumps raw reference mappings for the table check (tests/encoding/CodePageTablesTest.cpp).

    python3 tools/codepage/reference.py single PEER... double PEER...

PEER is a peer converter as in refs.py ("python:cp1252", "iconv:IBM1047", "icu:ibm-838").
For each PEER one section is written:
  "= single PEER" then one line per byte 01-FF: "BB UUUU EE" (the unit the byte decodes to and
      the bytes the reference encodes that unit to), or "BB -" when the byte is unmapped;
  "= double PEER" then one line per two-byte code that decodes to one character:
      "CCCC UUUU EE.." (EE the reference's encoding of the unit, "-" when it has none).
A PEER that this machine does not have gives "= missing PEER".
"""
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, __import__("os").path.dirname(__import__("os").path.abspath(__file__)))
import refs  # noqa: E402


def enc(ref, u):
    e = ref.encode(chr(u))
    return e.hex().upper() if e else "-"


def single(ref):
    out = []
    for b in range(1, 256):
        s = ref.decode(bytes([b]))
        if s is None or len(s) != 1:
            out.append("%02X -" % b)
        else:
            out.append("%02X %04X %s" % (b, ord(s), enc(ref, ord(s))))
    return out


def double(ref):
    out = []
    singles = set()
    for b in range(0x80, 0x100):
        s = ref.decode(bytes([b]))
        if s is not None and len(s) == 1:
            singles.add(b)
    for lead in range(0x81, 0x100):
        if lead in singles:
            continue
        for trail in range(0x21, 0x100):
            s = ref.decode(bytes([lead, trail]))
            if s is not None and len(s) == 1:
                out.append("%04X %04X %s" % (lead << 8 | trail, ord(s), enc(ref, ord(s))))
    return out


def main():
    mode = None
    lines = []
    for a in sys.argv[1:]:
        if a in ("single", "double"):
            mode = a
            continue
        try:
            ref = refs.make(a)
        except (LookupError, KeyError):
            lines.append("= missing " + a)
            continue
        lines.append("= %s %s" % (mode, a))
        lines += single(ref) if mode == "single" else double(ref)
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
