#!/usr/bin/env python3
"""Test-only encoders for zip methods 1 (shrink) and 6 (implode), written from the PKWARE
APPNOTE's description, used to make the small fixtures under tests/compress/data/. No Debian
tool writes these methods; the fixtures are checked with Info-ZIP `unzip -t`, which decodes
both. Usage: make_fixtures.py OUTDIR (writes shrink_*.zip and implode_*.zip)."""
import heapq
import os
import random
import struct
import subprocess
import sys
import zlib


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, nbits):
        self.acc |= (value & ((1 << nbits) - 1)) << self.n
        self.n += nbits
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def finish(self):
        if self.n:
            self.out.append(self.acc & 0xFF)
        self.acc = self.n = 0
        return bytes(self.out)


# ---- shrink (method 1) ------------------------------------------------------------------
def shrink(data, clear_when_full=True, use_kwkwk=True):
    """LZW, 9..13-bit codes, partial clearing. The encoder mirrors the decoder's table."""
    NCODES = 8192
    FREE = None
    parent = [FREE] * NCODES   # parent code of each code 257.. (None: free)
    value = [0] * NCODES
    lookup = {}                # (parent, byte) -> code, live codes only
    w = BitWriter()
    width = 9
    search = 256
    stats = {"clears": 0, "widen": 0, "kwkwk": 0}

    def emit(code):
        nonlocal width
        while code >= (1 << width):
            w.put(256, width)
            w.put(1, width)
            width += 1
            stats["widen"] += 1
        w.put(code, width)

    def string_of(code):
        s = []
        while code > 256:
            s.append(value[code])
            code = parent[code]
        s.append(code)
        return bytes(reversed(s))

    def next_free():
        c = search + 1
        while c < NCODES and parent[c] is not FREE:
            c += 1
        return c if c < NCODES else None

    def define(prev, byte):
        nonlocal search
        c = next_free()
        if c is None:
            return
        parent[c] = prev
        value[c] = byte
        lookup[(prev, byte)] = c
        search = c

    def partial_clear():
        nonlocal search
        has_child = set(p for p in parent[257:] if p is not FREE and p > 256)
        for c in range(257, NCODES):
            if parent[c] is not FREE and c not in has_child:
                if lookup.get((parent[c], value[c])) == c:
                    del lookup[(parent[c], value[c])]
                parent[c] = FREE
        search = 256
        stats["clears"] += 1
        if prev > 256 and parent[prev] is FREE:
            stats["prevfreed"] = stats.get("prevfreed", 0) + 1

    if not data:
        return b"", stats
    pos = 0
    prev = None
    prev_str = b""
    while pos < len(data):
        # Longest string in the table.
        code = data[pos]
        n = 1
        while pos + n < len(data):
            nxt = lookup.get((code, data[pos + n]))
            if nxt is None:
                break
            code = nxt
            n += 1
        # The code about to be defined (previous string plus its first byte), when longer.
        if use_kwkwk and prev is not None:
            pend = prev_str + prev_str[:1]
            c = next_free()
            if c is not None and len(pend) > n and data[pos:pos + len(pend)] == pend:
                code, n = c, len(pend)
                stats["kwkwk"] += 1
                emit(code)
                define(prev, pend[0])
                prev, prev_str = code, pend
                pos += n
                continue
        emit(code)
        s = data[pos:pos + n]
        if prev is not None:
            define(prev, s[0])
        prev, prev_str = code, s
        pos += n
        if clear_when_full and next_free() is None:
            w.put(256, width)
            w.put(2, width)
            partial_clear()
    return w.finish(), stats


# ---- implode (method 6) -----------------------------------------------------------------
def huffman_lengths(freqs, maxlen=16):
    heap = [(f, i, (i,)) for i, f in enumerate(freqs)]
    heapq.heapify(heap)
    depth = [0] * len(freqs)
    uid = len(freqs)
    while len(heap) > 1:
        f1, _, a = heapq.heappop(heap)
        f2, _, b = heapq.heappop(heap)
        for s in a + b:
            depth[s] += 1
        heapq.heappush(heap, (f1 + f2, uid, a + b))
        uid += 1
    if max(depth) > maxlen:
        flat = {256: 8, 64: 6}[len(freqs)]
        return [flat] * len(freqs)
    return depth


def sf_codes(lengths):
    """Codes as the decoder builds them: sort by (length, symbol), walk from the longest."""
    order = sorted(range(len(lengths)), key=lambda s: (lengths[s], s))
    codes = [0] * len(lengths)
    code = inc = last = 0
    for s in reversed(order):
        code = (code + inc) & 0xFFFF
        if lengths[s] != last:
            last = lengths[s]
            inc = 1 << (16 - last)
        codes[s] = code
    # MSB-first code of L bits -> the value to write LSB-first.
    out = []
    for s, L in enumerate(lengths):
        c = codes[s] >> (16 - L)
        rev = int(format(c, "0%db" % L)[::-1], 2)
        out.append((rev, L))
    return out


def tree_bytes(lengths):
    recs = []
    i = 0
    while i < len(lengths):
        j = i
        while j < len(lengths) and lengths[j] == lengths[i] and j - i < 16:
            j += 1
        recs.append(((j - i - 1) << 4) | (lengths[i] - 1))
        i = j
    return bytes([len(recs) - 1] + recs)


def lz77(data, window, minm, maxm):
    toks = []
    heads = {}
    pos = 0
    while pos < len(data):
        best_len, best_d = 0, 0
        if pos + minm <= len(data):
            key = data[pos:pos + minm]
            cands = heads.get(key, [])
            for p in reversed(cands[-48:]):
                d = pos - p
                if d > window:
                    break
                L = 0
                while L < maxm and pos + L < len(data) and data[p + L] == data[pos + L]:
                    L += 1
                if L > best_len:
                    best_len, best_d = L, d
        if best_len >= minm:
            toks.append(("m", best_len, best_d))
            step = best_len
        else:
            toks.append(("l", data[pos]))
            step = 1
        for q in range(pos, min(pos + step, len(data) - minm + 1)):
            heads.setdefault(data[q:q + minm], []).append(q)
        pos += step
    return toks


def lz_expand(toks):
    """The bytes a token list stands for; history before the data reads as zeros."""
    out = bytearray()
    for t in toks:
        if t[0] == "l":
            out.append(t[1])
        else:
            for _ in range(t[1]):
                src = len(out) - t[2]
                out.append(out[src] if src >= 0 else 0)
    return bytes(out)


def implode(data, eight_k, three_trees, force_far=False, prefix=None):
    window = 8192 if eight_k else 4096
    low_bits = 7 if eight_k else 6
    minm = 3 if three_trees else 2
    maxm = minm + 63 + 255
    toks = lz77(data, window, minm, maxm)
    if force_far and data:
        # A match at the very start reaching before the data (reads zeros), then the rest.
        toks = [("m", 40, 1000)] + toks
    if prefix:
        toks = list(prefix) + toks
    lit_f = [1] * 256
    len_f = [1] * 64
    dist_f = [1] * 64
    for t in toks:
        if t[0] == "l":
            lit_f[t[1]] += 1
        else:
            len_f[min(t[1] - minm, 63)] += 1
            dist_f[(t[2] - 1) >> low_bits] += 1
    out = bytearray()
    lit_c = None
    if three_trees:
        ll = huffman_lengths(lit_f)
        out += tree_bytes(ll)
        lit_c = sf_codes(ll)
    lenl = huffman_lengths(len_f)
    distl = huffman_lengths(dist_f)
    out += tree_bytes(lenl)
    out += tree_bytes(distl)
    len_c, dist_c = sf_codes(lenl), sf_codes(distl)
    w = BitWriter()
    for t in toks:
        if t[0] == "l":
            w.put(1, 1)
            if three_trees:
                w.put(*lit_c[t[1]])
            else:
                w.put(t[1], 8)
        else:
            _, L, d = t
            w.put(0, 1)
            w.put((d - 1) & ((1 << low_bits) - 1), low_bits)
            w.put(*dist_c[(d - 1) >> low_bits])
            sym = L - minm
            if sym >= 63:
                w.put(*len_c[63])
                w.put(sym - 63, 8)
            else:
                w.put(*len_c[sym])
    return bytes(out) + w.finish()


def expand_far_prefix(data):
    return bytes(40) + data


# ---- zip --------------------------------------------------------------------------------
def one_entry_zip(name, method, flags, plain, comp):
    crc = zlib.crc32(plain) & 0xFFFFFFFF
    nb = name.encode()
    common = struct.pack("<HHHHHIIIHH", 10, flags, method, 0, 0x5821, crc, len(comp), len(plain), len(nb), 0)
    local = b"PK\x03\x04" + common + nb + comp
    central = b"PK\x01\x02" + struct.pack("<H", 0x031E) + common + struct.pack("<HHHIi", 0, 0, 0, 0x81A40000, 0) + nb
    eocd = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + eocd


def sample_data():
    rnd = random.Random(1234)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"shrink", b"implode", b"zip", b"\n", b" "]
    text = b"".join(rnd.choice(words) for _ in range(9000))
    rand = bytes(rnd.getrandbits(8) for _ in range(6000))
    runs = b"a" * 3000 + b"ab" * 500 + b"xyz" * 400
    return {"text": text, "mixed": text[:8000] + rand + runs + text[8000:16000], "runs": runs,
            "one": b"Q", "long": (text + rand) * 2}


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    data = sample_data()
    made = []
    for name, plain, opts in [("text", data["text"], {}), ("mixed", data["mixed"], {}),
                              ("runs", data["runs"], {}), ("one", data["one"], {}),
                              ("long", data["long"], {}),
                              ("fulltable_noclear", data["long"], {"clear_when_full": False})]:
        comp, stats = shrink(plain, **opts)
        fn = "shrink_%s.zip" % name
        open(os.path.join(outdir, fn), "wb").write(one_entry_zip(name + ".bin", 1, 0, plain, comp))
        made.append(fn)
        print(fn, len(plain), len(comp), stats)
    for name in ["text", "mixed", "runs", "one"]:
        plain = data[name]
        for eight_k in (False, True):
            for three in (False, True):
                comp = implode(plain, eight_k, three)
                flags = (2 if eight_k else 0) | (4 if three else 0)
                fn = "implode_%s_%s_%s.zip" % (name, "8k" if eight_k else "4k", "3t" if three else "2t")
                open(os.path.join(outdir, fn), "wb").write(one_entry_zip(name + ".bin", 6, flags, plain, comp))
                made.append(fn)
                print(fn, len(plain), len(comp))
    plain = data["text"][:5000]
    comp = implode(plain, True, True, force_far=True)
    fn = "implode_farstart_8k_3t.zip"
    open(os.path.join(outdir, fn), "wb").write(one_entry_zip("far.bin", 6, 6, expand_far_prefix(plain), comp))
    made.append(fn)
    # Matches reaching before the data and longer than the distance to its start: the zeros
    # before the data count as history, and the copy overlaps as usual.
    prefix = [("m", 40, 10)] + [("l", c) for c in b"Hello"] + [("m", 30, 20), ("m", 7, 3)]
    plain = data["text"][:3000]
    comp = implode(plain, False, True, prefix=prefix)
    fn = "implode_prehistory_4k_3t.zip"
    open(os.path.join(outdir, fn), "wb").write(one_entry_zip("pre.bin", 6, 4, lz_expand(prefix) + plain, comp))
    made.append(fn)
    for fn in made:
        r = subprocess.run(["unzip", "-t", os.path.join(outdir, fn)], capture_output=True, text=True)
        print(fn, "unzip -t:", "ok" if r.returncode == 0 else "FAILED\n" + r.stdout + r.stderr)


if __name__ == "__main__":
    main()
