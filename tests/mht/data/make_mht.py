#!/usr/bin/python3
"""Writes the MHT fixtures of the unpacker tests into the directory given as argument.

Every fixture NAME gets NAME.mht and, for each part whose bytes the test checks, the file
NAME.expect/<file name the unpacker must write>.
"""
import email.policy
import os
import quopri
import random
import sys
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email import encoders

out = sys.argv[1]
rng = random.Random(7)


def blob(n):
    return bytes(rng.randrange(256) for _ in range(n))


def expect(fixture, name, data):
    d = os.path.join(out, fixture + ".expect")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def image(data, subtype, cid=None, loc=None, name=None):
    p = MIMEBase("image", subtype)
    if name:
        p.set_param("name", name)
    p.set_payload(data)
    encoders.encode_base64(p)
    if cid:
        p["Content-ID"] = "<" + cid + ">"
    if loc:
        p["Content-Location"] = loc
    return p


def save(fixture, msg):
    with open(os.path.join(out, fixture + ".mht"), "wb") as f:
        f.write(msg.as_bytes(policy=email.policy.SMTP))


# basic: a page with a frame, images by Content-ID, absolute and relative Content-Location,
# quoted-printable HTML and base64 images.
root = MIMEMultipart("related", type="text/html")
html = ('<html><head><title>t\u00e9st</title></head><body>\n'
        '<img src="cid:img1@test">\n'
        '<img src="http://example.test/page/img/two.gif">\n'
        '<img src="img/three.png">\n'
        '<iframe src="frame.html"></iframe>\n'
        '<p>caf\u00e9 = ok</p></body></html>\n')
h = MIMEText(html, "html", "utf-8")
del h["Content-Transfer-Encoding"]
h.set_payload(quopri.encodestring(html.encode("utf-8")).decode("ascii"))
h["Content-Transfer-Encoding"] = "quoted-printable"
h["Content-Location"] = "http://example.test/page/index.html"
root.attach(h)
one, two, three = blob(3000), blob(1000), blob(257)
root.attach(image(one, "jpeg", cid="img1@test", name="one.jpg"))
root.attach(image(two, "gif", loc="http://example.test/page/img/two.gif"))
root.attach(image(three, "png", loc="http://example.test/page/img/three.png"))
frame = MIMEText('<html><body><img src="three.png">frame</body></html>', "html", "utf-8")
frame["Content-Location"] = "http://example.test/page/frame.html"
root.attach(frame)
save("basic", root)
expect("basic", "one.jpg", one)
expect("basic", "two.gif", two)
expect("basic", "three.png", three)

# clash: three parts named logo.gif, and one with no name at all.
root = MIMEMultipart("related")
root.attach(MIMEText('<html><body><img src="a/logo.gif"><img src="b/logo.gif">'
                     '<img src="c/logo.gif"><img src="cid:anon"></body></html>', "html", "utf-8"))
logos = [blob(100 + i) for i in range(3)]
for i, d in enumerate("abc"):
    root.attach(image(logos[i], "gif", loc=d + "/logo.gif"))
anon = blob(50)
root.attach(image(anon, "png", cid="anon"))
save("clash", root)
expect("clash", "logo.gif", logos[0])
expect("clash", "logo_1.gif", logos[1])
expect("clash", "logo_2.gif", logos[2])

# hostile: Content-Location values that try to leave the unpack directory, a name of dots
# only, a NUL in a name and a name that an existing symbolic link holds.
parts = [
    ("../x1", None),
    ("a/../../x2", None),
    ("/etc/x3", None),
    ("sub/ok.txt", None),
    ("...", None),
    (None, "name*=utf-8''a%00b.gif"),
    ("lnk/evil.txt", None),
    ("lnk.txt", None),
]
lines = ["MIME-Version: 1.0", 'Content-Type: multipart/related; boundary="BB"', "",
         "--BB", "Content-Type: text/html; charset=utf-8", "", "<html><body>h</body></html>"]
for i, (loc, param) in enumerate(parts):
    lines.append("--BB")
    lines.append("Content-Type: text/plain" + ("; " + param if param else ""))
    if loc:
        lines.append("Content-Location: " + loc)
    lines += ["", "part%d" % i]
lines.append("--BB--")
with open(os.path.join(out, "hostile.mht"), "wb") as f:
    f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))
