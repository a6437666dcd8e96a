"""Reference decoders for the code-page table generator and its checks.

Three peers are used: Python's codecs, glibc's iconv (through ctypes) and ICU's converters
(libicuuc through ctypes, the library uconv is built on). Each answers, for a byte string,
the decoded text or None when the peer does not map it whole.
"""
import codecs
import ctypes
import ctypes.util

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                        ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
_libc.iconv_close.argtypes = [ctypes.c_void_p]


def _icu():
    for v in range(80, 60, -1):
        try:
            lib = ctypes.CDLL("libicuuc.so.%d" % v)
            return lib, "_%d" % v
        except OSError:
            continue
    return None, None


_icu_lib, _icu_sfx = _icu()


class PythonRef:
    def __init__(self, name):
        codecs.lookup(name)
        self.name = name
        self.label = "python:" + name

    def decode(self, b):
        try:
            return b.decode(self.name)
        except (UnicodeDecodeError, ValueError):
            return None

    def encode(self, s):
        try:
            return s.encode(self.name)
        except (UnicodeEncodeError, ValueError):
            return None


class IconvRef:
    def __init__(self, name):
        self.name = name
        self.label = "iconv:" + name
        h = _libc.iconv_open(b"UTF-32LE", name.encode())
        if h in (None, ctypes.c_void_p(-1).value, 2**64 - 1):
            raise LookupError(name)
        self.h = h
        he = _libc.iconv_open(name.encode(), b"UTF-32LE")
        self.he = he

    def _run(self, h, b):
        _libc.iconv(h, None, None, None, None)
        inbuf = ctypes.create_string_buffer(b, len(b))
        outbuf = ctypes.create_string_buffer(4 * len(b) + 64)
        pin = ctypes.c_char_p(ctypes.addressof(inbuf))
        pout = ctypes.c_char_p(ctypes.addressof(outbuf))
        nin = ctypes.c_size_t(len(b))
        nout = ctypes.c_size_t(len(outbuf))
        r = _libc.iconv(h, ctypes.byref(pin), ctypes.byref(nin), ctypes.byref(pout), ctypes.byref(nout))
        if r == 2**64 - 1 or nin.value != 0:
            return None
        # Flush any shift state.
        r = _libc.iconv(h, None, None, ctypes.byref(pout), ctypes.byref(nout))
        if r == 2**64 - 1:
            return None
        return outbuf.raw[:len(outbuf) - nout.value]

    def decode(self, b):
        o = self._run(self.h, b)
        return None if o is None else o.decode("utf-32-le")

    def encode(self, s):
        return self._run(self.he, s.encode("utf-32-le"))


class IcuRef:
    def __init__(self, name):
        if not _icu_lib:
            raise LookupError(name)
        self.name = name
        self.label = "icu:" + name
        f = getattr(_icu_lib, "ucnv_open" + _icu_sfx)
        f.restype = ctypes.c_void_p
        f.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
        err = ctypes.c_int(0)
        self.cnv = f(name.encode(), ctypes.byref(err))
        if err.value > 0 or not self.cnv:
            raise LookupError(name)
        # Stop on the first unmapped or illegal byte or character.
        cb = getattr(_icu_lib, "UCNV_TO_U_CALLBACK_STOP" + _icu_sfx)
        fcb = getattr(_icu_lib, "UCNV_FROM_U_CALLBACK_STOP" + _icu_sfx)
        st = getattr(_icu_lib, "ucnv_setToUCallBack" + _icu_sfx)
        st.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                       ctypes.POINTER(ctypes.c_int)]
        st(self.cnv, ctypes.cast(cb, ctypes.c_void_p), None, None, None, ctypes.byref(err))
        sf = getattr(_icu_lib, "ucnv_setFromUCallBack" + _icu_sfx)
        sf.argtypes = st.argtypes
        sf(self.cnv, ctypes.cast(fcb, ctypes.c_void_p), None, None, None, ctypes.byref(err))
        self._toU = getattr(_icu_lib, "ucnv_toUChars" + _icu_sfx)
        self._toU.restype = ctypes.c_int
        self._toU.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                              ctypes.POINTER(ctypes.c_int)]
        self._fromU = getattr(_icu_lib, "ucnv_fromUChars" + _icu_sfx)
        self._fromU.restype = ctypes.c_int
        self._fromU.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int,
                                ctypes.POINTER(ctypes.c_int)]
        self._reset = getattr(_icu_lib, "ucnv_reset" + _icu_sfx)
        self._reset.argtypes = [ctypes.c_void_p]

    def decode(self, b):
        self._reset(self.cnv)
        out = ctypes.create_string_buffer(4 * len(b) + 16)
        err = ctypes.c_int(0)
        n = self._toU(self.cnv, out, len(out) // 2, b, len(b), ctypes.byref(err))
        if err.value > 0:
            return None
        return out.raw[:2 * n].decode("utf-16-le", "surrogatepass")

    def encode(self, s):
        self._reset(self.cnv)
        u = s.encode("utf-16-le", "surrogatepass")
        ubuf = ctypes.create_string_buffer(u, len(u))
        out = ctypes.create_string_buffer(8 * len(s) + 16)
        err = ctypes.c_int(0)
        n = self._fromU(self.cnv, out, len(out), ubuf, len(u) // 2, ctypes.byref(err))
        if err.value > 0:
            return None
        return out.raw[:n]


def make(peer):
    kind, name = peer.split(":", 1)
    return {"python": PythonRef, "iconv": IconvRef, "icu": IcuRef}[kind](name)
