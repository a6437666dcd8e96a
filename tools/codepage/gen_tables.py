#!/usr/bin/env python3
"""Builds the library's code-page tables from the reference mappings of this machine.

    python3 tools/codepage/gen_tables.py            # writes src/encoding/CodePageTables*Data.cpp
    python3 tools/codepage/gen_tables.py --check    # exits 1 when the files would change,
                                                    # 2 when a reference is missing here

Table bytes (before packing):
  0     'a' when bytes 00-7F are ASCII, 'x' otherwise
  1     'u' complete table, 'd' difference table
  2...  complete: records (byte delta u8, unit delta u16 LE) ended by a 0 byte, then records
        (code delta u16 LE, unit delta u16 LE) ended by a 0 code delta. Deltas run modulo
        256 / 65536 from 0.
        difference: units to remove (u16 LE) ended by 0; (byte, unit u16 LE) ended by a 0
        byte; (lead, trail, unit u16 LE) ended by lead and trail 0.
Stored text: 'c' + base64 of the 8-byte bzip2 header form (u32 LE 0xB394A7E1, u32 LE length,
bzip2 stream), or 'x' + base64 of the bytes when that is shorter.

The order of the records matters in one place: for the direction from UTF-16 the first
entry of a unit wins, so each unit's preferred code (the one its reference encodes it to)
comes first and codes that only decode to it follow.
"""
import base64
import bz2
import os
import struct
import sys

sys.dont_write_bytecode = True

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recipes  # noqa: E402
import refs  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PIECE = 400


def single_map(ref):
    m = {}
    for b in range(1, 256):
        s = ref.decode(bytes([b]))
        if s is not None and len(s) == 1:
            m[b] = ord(s)
    return m


def reference_single(cp):
    """The raw reference map of a single-byte code page (byte -> unit, byte 0 left out)."""
    for c, _, peer in recipes.SINGLE:
        if c == cp:
            return single_map(refs.make(peer)), peer
    raise KeyError(cp)


def built_single(cp):
    m, peer = reference_single(cp)
    if cp in recipes.DERIVE:
        m = recipes.DERIVE[cp](m)
    return m, peer


def is_ascii(m):
    return all(m.get(b) == b for b in range(1, 0x80))


def order_by_preference(entries, ref):
    """entries: list of (code, unit). Each unit's preferred code first, the others after."""
    by_unit = {}
    for code, unit in entries:
        by_unit.setdefault(unit, []).append(code)
    first, later = [], []
    for code, unit in sorted(entries):
        codes = by_unit[unit]
        if len(codes) == 1:
            first.append((code, unit))
            continue
        pref = None
        if ref is not None:
            e = ref.encode(chr(unit))
            if e is not None:
                pref = e[0] if len(e) == 1 else (e[0] << 8 | e[1]) if len(e) == 2 else None
        if pref not in codes:
            pref = min(codes)
        (first if code == pref else later).append((code, unit))
    return first + later


def pack_part_one(records):
    out = bytearray()
    pb = pu = 0
    for b, u in records:
        db, du = (b - pb) % 256, (u - pu) % 65536
        assert db != 0, "two records of one byte in a row"
        out += struct.pack("<BH", db, du)
        pb, pu = b, u
    out.append(0)
    return out


def pack_part_two(records):
    out = bytearray()
    pc = pu = 0
    for c, u in records:
        dc, du = (c - pc) % 65536, (u - pu) % 65536
        assert dc != 0, "two records of one code in a row"
        out += struct.pack("<HH", dc, du)
        pc, pu = c, u
    out += b"\0\0"
    return out


def store(raw):
    framed = struct.pack("<II", 0xB394A7E1, len(raw)) + bz2.compress(bytes(raw), 9)
    c = "c" + base64.b64encode(framed).decode()
    x = "x" + base64.b64encode(bytes(raw)).decode()
    return c if len(c) <= len(x) else x


def single_table(cp, one_way=()):
    m, peer = built_single(cp)
    ascii_ = is_ascii(m)
    entries = [(b, u) for b, u in m.items() if not (ascii_ and b < 0x80)]
    ref = None if cp in recipes.DERIVE else refs.make(peer)
    recs = [(b, u) for u, b in one_way] + order_by_preference(entries, ref)
    raw = bytearray(b"a" if ascii_ else b"x") + b"u" + pack_part_one(recs) + pack_part_two([])
    return raw


# ---- double-byte ----

def pua_ranges_of(cp):
    """(lead range, trail ranges) of the user-defined area that the table maps to the PUA."""
    if cp == 1361:
        return recipes.JOHAB_UDA
    return []


def double_maps(cp):
    """(single map, pair map) of a double-byte code page as built (reference + changes)."""
    peer = dict((c, s) for c, _, s in recipes.DOUBLE)[cp]
    ref = refs.make(peer)
    single = {}
    for b in range(0x80, 0x100):
        s = ref.decode(bytes([b]))
        if s is not None and len(s) == 1:
            single[b] = ord(s)
    pairs = {}
    lo = 0x81 if cp != 1361 else 0x84
    for lead in range(lo, 0x100):
        if lead in single:
            continue
        for trail in range(0x21, 0x100):
            # The EUC forms take only the 94 x 94 pairs (A1-FE twice); EUC-JP also its
            # half-width katakana after 8E. EUC-KR has no such lead: the extended Hangul of
            # the Windows code page 949 stays out of 51949, as Python's euc_kr and ICU's
            # EUC-KR leave it.
            euc_pair = 0xA1 <= lead <= 0xFE and 0xA1 <= trail <= 0xFE
            if cp in (51932, 51949) and not euc_pair and not (cp == 51932 and lead == 0x8E):
                continue
            s = ref.decode(bytes([lead, trail]))
            if s is not None and len(s) == 1:
                pairs[lead << 8 | trail] = ord(s)
    if cp in (51932, 51949):
        single = {}
    if cp == 51932:
        # Half-width katakana travel as 8E and the byte.
        pass
    unit = 0xE000
    for l0, l1, trails in pua_ranges_of(cp):
        for lead in range(l0, l1 + 1):
            for t0, t1 in trails:
                for trail in range(t0, t1 + 1):
                    code = lead << 8 | trail
                    assert code not in pairs, hex(code)
                    pairs[code] = unit
                    unit += 1
    return single, pairs, ref


def double_table(cp):
    single, pairs, ref = double_maps(cp)
    one_way = recipes.ONE_WAY_DOUBLE.get(cp, recipes.ONE_WAY_DOUBLE_DEFAULT)
    recs1 = [(b, u) for u, b in one_way] + order_by_preference(list(single.items()), ref)
    recs2 = order_by_preference(list(pairs.items()), ref)
    return bytearray(b"au") + pack_part_one(recs1) + pack_part_two(recs2)


def mac_japanese_diff():
    raw = bytearray(b"ad")
    for u in recipes.MAC_JAPANESE_REMOVE:
        raw += struct.pack("<H", u)
    raw += b"\0\0"
    for b, u in recipes.MAC_JAPANESE_SINGLE:
        raw += struct.pack("<BH", b, u)
    raw.append(0)
    for code, u in recipes.MAC_JAPANESE_DOUBLE:
        raw += struct.pack("<BBH", code >> 8, code & 0xFF, u)
    raw += b"\0\0"
    return raw


def c_literal_lines(text, indent="    "):
    return [indent + '"' + text[i:i + PIECE] + '"' for i in range(0, len(text), PIECE)]


HEADER = """// Generated by tools/codepage/gen_tables.py from the reference mappings named in
// tools/codepage/recipes.py. Do not edit: change the recipes and run the generator.
"""


def gen_single_file():
    lines = [HEADER, '#include "encoding/CodePageTables.h"', "", "namespace velmora {", ""]
    for cp, name, peer in recipes.SINGLE:
        raw = single_table(cp, recipes.ONE_WAY_SINGLE.get(cp, ()))
        text = store(raw)
        lines.append("// %d, from %s%s" % (cp, peer, " (changed, see recipes.py)" if cp in recipes.DERIVE else ""))
        lines.append("const char *const %s =" % name)
        lines += c_literal_lines(text)
        lines[-1] += ";"
    lines.append("// Mac Japanese as changes to Shift_JIS")
    lines.append("const char *const _Enc_x_mac_japanese =")
    lines += c_literal_lines(store(mac_japanese_diff()))
    lines[-1] += ";"
    lines += ["", "} // namespace velmora", ""]
    return "\n".join(lines)


def gen_double_file():
    lines = [HEADER, '#include "encoding/CodePageTables.h"', "", '#include "foundation/StringBuffer.h"', "",
             "namespace velmora {", "", "namespace {", ""]
    getters = []
    for cp, getter, peer in recipes.DOUBLE:
        text = store(double_table(cp))
        arr = "k%sPieces" % getter[3:]
        lines.append("// %d, from %s" % (cp, peer))
        lines.append("const char *const %s[] = {" % arr)
        lines += [l + "," for l in c_literal_lines(text)]
        lines += ["    nullptr,", "};", ""]
        getters.append((getter, arr))
    lines += ["bool appendPieces(const char *const *pieces, StringBuffer &out)", "{",
              "    for (; *pieces; pieces++)", "        if (!out.append(*pieces)) return false;",
              "    return true;", "}", "", "} // namespace", ""]
    for getter, arr in getters:
        lines.append("bool %s(StringBuffer &out) { return appendPieces(%s, out); }" % (getter, arr))
    lines += ["bool GetGb2312(StringBuffer &out) { return GetEucCN(out); }", "", "} // namespace velmora", ""]
    return "\n".join(lines)


def main():
    check = "--check" in sys.argv
    try:
        outputs = {
            os.path.join(ROOT, "src", "encoding", "CodePageTablesSbData.cpp"): gen_single_file(),
            os.path.join(ROOT, "src", "encoding", "CodePageTablesDbData.cpp"): gen_double_file(),
        }
    except (LookupError, OSError) as e:
        print("a reference mapping is missing on this machine: %s" % e)
        sys.exit(2)
    changed = False
    for path, text in outputs.items():
        old = open(path).read() if os.path.exists(path) else None
        if old != text:
            changed = True
            if not check:
                with open(path, "w") as f:
                    f.write(text)
        print("%s %s (%d bytes)" % ("differs" if old != text else "same", os.path.relpath(path, ROOT), len(text)))
    if check and changed:
        sys.exit(1)


if __name__ == "__main__":
    main()
