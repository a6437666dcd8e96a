"""PNG helper of the chromium checks, standard library only.

  png_tool.py make W H R G B [R2 G2 B2] OUT   writes an RGB PNG (two colours: a checker of 4x4 squares)
  png_tool.py compare A B                     prints "<differing pixels> <total pixels> <max channel diff>"
  png_tool.py stats A R G B                   prints the count of pixels of that colour (within 8)
"""
import struct
import sys
import zlib


def write_png(path, w, h, rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def read_png(path):
    """Answers (w, h, rows of RGB tuples) of an 8-bit non-interlaced PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, w = 8, b"", None
    palette = None
    while pos < len(data):
        n = struct.unpack(">I", data[pos:pos + 4])[0]
        tag, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if tag == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace:
                raise ValueError("unsupported PNG")
        elif tag == b"PLTE":
            palette = body
        elif tag == b"IDAT":
            idat += body
        elif tag == b"IEND":
            break
    bpp = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    raw = zlib.decompress(idat)
    stride = w * bpp
    prev = bytearray(stride)
    rows = []
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 255
        prev = line
        px = []
        for x in range(w):
            s = line[x * bpp:(x + 1) * bpp]
            if ctype == 2 or ctype == 6:
                px.append((s[0], s[1], s[2]))
            elif ctype == 3:
                px.append(tuple(palette[s[0] * 3:s[0] * 3 + 3]))
            else:
                px.append((s[0], s[0], s[0]))
        rows.append(px)
    return w, h, rows


def main(argv):
    if argv[1] == "make":
        w, h = int(argv[2]), int(argv[3])
        c1 = tuple(int(v) for v in argv[4:7])
        c2 = tuple(int(v) for v in argv[7:10]) if len(argv) > 9 else c1
        rows = []
        for y in range(h):
            row = []
            for x in range(w):
                row.extend(c1 if ((x // 4) + (y // 4)) % 2 == 0 else c2)
            rows.append(row)
        write_png(argv[-1], w, h, rows)
    elif argv[1] == "compare":
        wa, ha, ra = read_png(argv[2])
        wb, hb, rb = read_png(argv[3])
        if (wa, ha) != (wb, hb):
            print("size %dx%d %dx%d" % (wa, ha, wb, hb))
            return 2
        diff, worst = 0, 0
        for y in range(ha):
            for pa, pb in zip(ra[y], rb[y]):
                if pa != pb:
                    diff += 1
                    worst = max(worst, max(abs(i - j) for i, j in zip(pa, pb)))
        print("%d %d %d" % (diff, wa * ha, worst))
    elif argv[1] == "stats":
        w, h, rows = read_png(argv[2])
        want = tuple(int(v) for v in argv[3:6])
        n = sum(1 for r in rows for p in r if all(abs(i - j) <= 8 for i, j in zip(p, want)))
        print(n)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
