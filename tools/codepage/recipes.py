"""Where each code page's table comes from.

Every table-driven code page names one reference mapping (a peer converter of this machine,
see refs.py) and the changes the library makes to it on purpose. The generator builds the
tables from these recipes and the table check compares the built tables with the same raw
references, allowing exactly the changes listed here.

Single-byte recipe fields:
  ref      the peer converter whose 256 single-byte decodings are taken
  derive   optional: a function of the reference map giving the code page's map, for code
           pages that no peer carries whole (the comment says from what they are derived)
  note     why a derived or changed table differs from its reference
"""

# ---- single-byte code pages: (code page, constant name, reference) ----
SINGLE = [
    (37, "_Enc_IBM037", "python:cp037"),
    (437, "_Enc_IBM437", "python:cp437"),
    (500, "_Enc_IBM500", "python:cp500"),
    (708, "_Enc_ASMO_708", "iconv:ASMO-708"),
    (720, "_Enc_DOS_720", "python:cp720"),
    (737, "_Enc_ibm737", "python:cp737"),
    (775, "_Enc_ibm775", "python:cp775"),
    (850, "_Enc_ibm850", "python:cp850"),
    (852, "_Enc_ibm852", "python:cp852"),
    (855, "_Enc_IBM855", "python:cp855"),
    (857, "_Enc_ibm857", "python:cp857"),
    (858, "_Enc_IBM00858", "python:cp858"),
    (860, "_Enc_IBM860", "python:cp860"),
    (861, "_Enc_ibm861", "python:cp861"),
    (862, "_Enc_DOS_862", "python:cp862"),
    (863, "_Enc_IBM863", "python:cp863"),
    (864, "_Enc_IBM864", "python:cp864"),
    (865, "_Enc_IBM865", "python:cp865"),
    (866, "_Enc_cp866", "python:cp866"),
    (869, "_Enc_ibm869", "python:cp869"),
    (870, "_Enc_IBM870", "iconv:IBM870"),
    (874, "_Enc_windows_874", "python:cp874"),
    (875, "_Enc_cp875", "python:cp875"),
    (1026, "_Enc_IBM1026", "python:cp1026"),
    (1047, "_Enc_IBM01047", "iconv:IBM1047"),
    (1140, "_Enc_IBM01140", "python:cp1140"),
] + [(1141 + i, "_Enc_IBM0%d" % (1141 + i), "iconv:IBM%d" % (1141 + i)) for i in range(9)] + [
    (1250 + i, "_Enc_windows_%d" % (1250 + i), "python:cp%d" % (1250 + i)) for i in range(9)] + [
    (10000, "_Enc_macintosh", "python:mac_roman"),
    (10004, "_Enc_x_mac_arabic", "python:mac_arabic"),
    (10005, "_Enc_x_mac_hebrew", "python:mac_roman"),
    (10006, "_Enc_x_mac_greek", "python:mac_greek"),
    (10007, "_Enc_x_mac_cyrillic", "python:mac_cyrillic"),
    (10010, "_Enc_x_mac_romanian", "python:mac_romanian"),
    (10017, "_Enc_x_mac_ukrainian", "iconv:MAC-UK"),
    (10021, "_Enc_x_mac_thai", "python:iso8859_11"),
    (10029, "_Enc_x_mac_ce", "python:mac_latin2"),
    (10079, "_Enc_x_mac_icelandic", "python:mac_iceland"),
    (10081, "_Enc_x_mac_turkish", "python:mac_turkish"),
    (10082, "_Enc_x_mac_croatian", "python:mac_croatian"),
    (20105, "_Enc_x_IA5", "python:ascii"),
    (20106, "_Enc_x_IA5_German", "iconv:ISO646-DE"),
    (20107, "_Enc_x_IA5_Swedish", "iconv:ISO646-SE"),
    (20108, "_Enc_x_IA5_Norwegian", "iconv:ISO646-NO"),
    (20127, "_Enc_us_ascii", "python:ascii"),
    (20261, "_Enc_x_cp20261", "iconv:T.61-8BIT"),
    (20269, "_Enc_x_cp20269", "iconv:ISO_6937"),
    (20273, "_Enc_IBM273", "python:cp273"),
    (20277, "_Enc_IBM277", "iconv:IBM277"),
    (20278, "_Enc_IBM278", "iconv:IBM278"),
    (20280, "_Enc_IBM280", "iconv:IBM280"),
    (20284, "_Enc_IBM284", "iconv:IBM284"),
    (20285, "_Enc_IBM285", "iconv:IBM285"),
    (20290, "_Enc_IBM290", "iconv:IBM290"),
    (20297, "_Enc_IBM297", "iconv:IBM297"),
    (20420, "_Enc_IBM420", "iconv:IBM420"),
    (20423, "_Enc_IBM423", "iconv:IBM423"),
    (20424, "_Enc_IBM424", "python:cp424"),
    (20838, "_Enc_IBM_Thai", "icu:ibm-838"),
    (20866, "_Enc_koi8_r", "python:koi8_r"),
    (20871, "_Enc_IBM871", "iconv:IBM871"),
    (20880, "_Enc_IBM880", "iconv:IBM880"),
    (20905, "_Enc_IBM905", "iconv:IBM905"),
    (20924, "_Enc_IBM00924", "iconv:IBM1047"),
    (21025, "_Enc_cp1025", "iconv:IBM1025"),
    (21866, "_Enc_koi8_u", "python:koi8_u"),
    (28591, "_Enc_iso_8859_1", "python:cp1252"),
] + [(28592 + i, "_Enc_iso_8859_%d" % (2 + i), "python:iso8859_%d" % (2 + i)) for i in range(8)] + [
    (28600, "_Enc_iso_8859_10", "python:iso8859_10"),
    (28601, "_Enc_iso_8859_11", "python:iso8859_11"),
    (28603, "_Enc_iso_8859_13", "python:iso8859_13"),
    (28605, "_Enc_iso_8859_15", "python:iso8859_15"),
    (38598, "_Enc_iso_8859_8_i", "python:iso8859_8"),
]

# Latin-1 positions that ISO-8859-15 gives other characters (IBM-924 is ISO-8859-15 in the
# byte layout of IBM-1047).
LATIN9_SWAPS = {0xA4: 0x20AC, 0xA6: 0x0160, 0xA8: 0x0161, 0xB4: 0x017D, 0xB8: 0x017E,
                0xBC: 0x0152, 0xBD: 0x0153, 0xBE: 0x0178}


def _derive_924(m):
    return {b: LATIN9_SWAPS.get(u, u) for b, u in m.items()}


def _derive_mac_hebrew(m):
    # Apple's Hebrew: ASCII, the accented Latin letters of Mac Roman at 80-9F (81 is the
    # ligature yod yod patah), the letters alef to tav at E0-FA. The right-to-left
    # punctuation and the points that Apple adds elsewhere are left unmapped: no peer here
    # carries them.
    out = {b: u for b, u in m.items() if b < 0x80 or (0x80 <= b <= 0x9F and b != 0x81)}
    out[0x81] = 0xFB1F
    for b in range(0xE0, 0xFB):
        out[b] = 0x05D0 + (b - 0xE0)
    return out


def _derive_mac_thai(m):
    # Apple's Thai places the letters, vowels, digits and signs of TIS-620 at the same bytes
    # (A1-DA, DF-FB); the punctuation Apple adds at 80-A0, DB-DE and FC-FF is left unmapped.
    return {b: u for b, u in m.items() if b < 0x80 or 0xA1 <= b <= 0xDA or 0xDF <= b <= 0xFB}


def _derive_ia5(m):
    # The international reference version of IA5: ASCII with the currency sign at 24.
    out = dict(m)
    out[0x24] = 0x00A4
    return out


def _derive_iso_euro(m):
    # The Windows forms of these ISO-8859 code pages: the euro sign at 80, the C1 controls
    # at 81-9F.
    out = dict(m)
    out[0x80] = 0x20AC
    for b in range(0x81, 0xA0):
        out[b] = b
    return out


def _derive_latin1_1252(m):
    # 28591: the Windows-1252 mapping, with the five bytes that Windows-1252 leaves unassigned
    # (81, 8D, 8F, 90, 9D) as the C1 controls that ISO-8859-1 gives them, so that every byte
    # decodes (the WHATWG reading of the label); the other C1 controls are one-way entries
    # (ONE_WAY_SINGLE), so every one of the 256 bytes round-trips.
    out = dict(m)
    for b in range(0x80, 0xA0):
        out.setdefault(b, b)
    return out


def _latin1_c1_one_way():
    return [(b, b) for b in range(0x80, 0xA0) if len(bytes([b]).decode("cp1252", "ignore")) == 1]


def _derive_ascii(m):
    return {b: u for b, u in m.items() if b < 0x80}


DERIVE = {
    20924: _derive_924,
    10005: _derive_mac_hebrew,
    10021: _derive_mac_thai,
    20105: _derive_ia5,
    20127: _derive_ascii,
    28591: _derive_latin1_1252,
    28592: _derive_iso_euro, 28593: _derive_iso_euro, 28594: _derive_iso_euro,
    28595: _derive_iso_euro, 28596: _derive_iso_euro, 28598: _derive_iso_euro,
    28599: _derive_iso_euro,
}

# One-way entries (direction from UTF-16 only): unit -> byte.
ONE_WAY_SINGLE = {20127: [(0x00A0, 0x20)], 28591: _latin1_c1_one_way()}

# ---- double-byte code pages ----
# (code page, getter, reference for the single bytes and pairs, direct hash size)
DOUBLE = [
    (932, "GetEncShiftJis", "python:cp932"),
    (936, "GetEucCN", "icu:windows-936-2000"),
    (949, "GetKorean", "icu:windows-949-2000"),
    (950, "GetBig5", "icu:windows-950-2000"),
    (1361, "GetJohab", "python:johab"),
    (51932, "GetEucJP", "iconv:EUC-JP-MS"),
    (51949, "GetEucKR", "icu:windows-949-2000"),
]

# User-defined areas mapped to the Private Use Area from U+E000, in this order: ranges of
# (first lead, last lead, trail ranges).
JOHAB_UDA = [(0xD8, 0xD8, [(0x31, 0x7E), (0x91, 0xFE)])]
EUCKR_RANGE = (0xA1, 0xFE)

ONE_WAY_DOUBLE = {
    932: [(0x00A0, 0x20), (0x00A5, 0x5C)],
    51932: [(0x00A0, 0x20), (0x00A5, 0x5C)],
}
ONE_WAY_DOUBLE_DEFAULT = [(0x00A0, 0x20)]

# Mac Japanese as a difference to Shift_JIS.
MAC_JAPANESE_REMOVE = [0x00A5, 0x2211, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3]
MAC_JAPANESE_SINGLE = [(0xA0, 0x00A0), (0xFD, 0x00A9), (0xFE, 0x2122)]
MAC_JAPANESE_DOUBLE = []
