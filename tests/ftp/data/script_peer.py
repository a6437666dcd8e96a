# A scripted FTP peer for the engine's tests. It listens on 127.0.0.1:<port> (argv[1]) and
# serves one session after another. Before each connection the test writes the session's
# script to <dir>/next.json (argv[2]): {"out": transcript path, "steps": [[op, arg], ...]}.
# Ops: send (text, placeholders {P1} {P2} {PORT} {R1} {R2} {RPORT} replaced), expect (one
# line must equal arg), read (one line, recorded), pasv (open a data listener on 127.0.0.1),
# recorder (open a listener on arg that only counts connections), dataaccept, datasend (text,
# then the data connection closes; databulk sends that many pattern bytes, datasendz the
# text as one zlib stream, datasendbad a broken one, datapart without closing, dataclose),
# noops (answers every NOOP that comes within 1 s), datarecv (read the data connection to its end, recorded),
# strayconnect (connect to that address from 127.0.0.2 first), dataconnect (connect to the address of the last PORT/EPRT line), sleep (ms), close.
# Every received line goes to the transcript as "C: line"; a failed expectation as
# "MISMATCH"; at the end "RECORDER n" and "END". After the steps the peer records the lines
# that still come until the client closes. "then" holds the script of the following session
# (armed as this one begins, for a client that reconnects by itself).
import json, os, socket, sys, threading, time

port = int(sys.argv[1])
ctl = sys.argv[2]
ls = socket.socket(socket.AF_INET)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", port))
ls.listen(8)
print("ready", flush=True)


class Recorder:
    def __init__(self, host):
        self.count = 0
        self.s = socket.socket(socket.AF_INET)
        self.s.bind((host, 0))
        self.s.listen(4)
        self.port = self.s.getsockname()[1]
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            try:
                c, _ = self.s.accept()
            except Exception:
                return
            self.count += 1
            c.close()


def session(c):
    try:
        with open(os.path.join(ctl, "next.json")) as f:
            script = json.load(f)
        os.unlink(os.path.join(ctl, "next.json"))
        if "then" in script:
            with open(os.path.join(ctl, "next.tmp"), "w") as f:
                json.dump(script["then"], f)
            os.rename(os.path.join(ctl, "next.tmp"), os.path.join(ctl, "next.json"))
    except Exception as e:
        c.close()
        return
    out = open(script["out"] + ".part", "w", encoding="latin-1")
    c.settimeout(10)
    buf = b""
    subst = {}
    dl = None
    data = None
    rec = None
    lastcmd = ""
    lastport = [""]

    def readline():
        nonlocal buf
        while b"\n" not in buf:
            d = c.recv(65536)
            if not d:
                raise EOFError()
            buf += d
        line, buf = buf.split(b"\n", 1)
        line = line.rstrip(b"\r").decode("latin-1")
        if line.upper().startswith(("PORT ", "EPRT ")):
            lastport[0] = line
        return line

    def fill(t):
        for k, v in subst.items():
            t = t.replace("{" + k + "}", str(v))
        return t

    try:
        for op, arg in script["steps"]:
            if op == "send":
                c.sendall(fill(arg).encode("latin-1"))
                time.sleep(0.02)
            elif op == "expect":
                line = readline()
                lastcmd = line
                out.write("C: " + line + "\n")
                if line != fill(arg):
                    out.write("MISMATCH expected [" + fill(arg) + "]\n")
                    break
            elif op == "read":
                line = readline()
                lastcmd = line
                out.write("C: " + line + "\n")
            elif op == "pasv":
                dl = socket.socket(socket.AF_INET)
                dl.bind(("127.0.0.1", 0))
                dl.listen(2)
                p = dl.getsockname()[1]
                subst.update(P1=p // 256, P2=p % 256, PORT=p)
            elif op == "recorder":
                rec = Recorder(arg)
                subst.update(R1=rec.port // 256, R2=rec.port % 256, RPORT=rec.port)
            elif op == "dataaccept":
                dl.settimeout(10)
                data, _ = dl.accept()
            elif op == "dataconnect":
                t = lastport[0].split(" ", 1)[1]
                if lastport[0].upper().startswith("EPRT"):
                    parts = t.split(t[0])
                    host, dport = parts[2], int(parts[3])
                    data = socket.create_connection((host, dport), timeout=10)
                else:
                    n = [int(x) for x in t.split(",")]
                    data = socket.create_connection(("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5]), timeout=10)
            elif op == "strayconnect":
                t = lastport[0].split(" ", 1)[1]
                n = [int(x) for x in t.split(",")]
                stray = socket.socket(socket.AF_INET)
                stray.bind(("127.0.0.2", 0))
                stray.settimeout(10)
                stray.connect(("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5]))
                time.sleep(0.2)
                try:
                    stray.settimeout(1)
                    closed = stray.recv(1) == b""
                except Exception:
                    closed = False
                out.write("STRAY closed=%d\n" % closed)
                stray.close()
            elif op == "databulk":
                n = int(arg)
                block = bytes(i % 251 for i in range(65536))
                sent = 0
                while sent < n:
                    k = min(len(block), n - sent)
                    data.sendall(block[:k])
                    sent += k
                data.close()
                data = None
            elif op == "datasendz":
                import zlib
                data.sendall(zlib.compress(arg.encode("latin-1")))
                data.close()
                data = None
            elif op == "datasendbad":
                data.sendall(b"\x78\x9c" + arg.encode("latin-1"))
                data.close()
                data = None
            elif op == "datapart":
                data.sendall(arg.encode("latin-1"))
            elif op == "dataclose":
                data.close()
                data = None
            elif op == "noops":
                c.settimeout(1)
                try:
                    while True:
                        line = readline()
                        out.write("C: " + line + "\n")
                        if line == "NOOP":
                            c.sendall(b"200 NOOP ok\r\n")
                except (EOFError, socket.timeout):
                    pass
                c.settimeout(10)
            elif op == "datasend":
                data.sendall(arg.encode("latin-1"))
                data.close()
                data = None
            elif op == "datarecv":
                got = b""
                data.settimeout(10)
                while True:
                    d = data.recv(65536)
                    if not d:
                        break
                    got += d
                out.write("DATA: " + got.decode("latin-1") + "\n")
                with open(script["out"] + ".data", "wb") as f:
                    f.write(got)
                data.close()
                data = None
            elif op == "sleep":
                time.sleep(int(arg) / 1000.0)
            elif op == "close":
                break
        else:
            c.settimeout(3)
            while True:
                line = readline()
                out.write("C: " + line + "\n")
    except (EOFError, socket.timeout, ConnectionResetError):
        pass
    except Exception as e:
        out.write("EXCEPTION %r\n" % (e,))
    try:
        c.close()
    except Exception:
        pass
    time.sleep(0.05)
    if rec:
        out.write("RECORDER %d\n" % rec.count)
        rec.s.close()
    out.write("END\n")
    out.close()
    os.rename(script["out"] + ".part", script["out"])


while True:
    c, _ = ls.accept()
    session(c)
