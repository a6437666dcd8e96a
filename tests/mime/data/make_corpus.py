# Writes MIME messages with Python's email generators into the directory given (unless a third
# argument "--describe" is given: then only the files of that directory are read), then prints,
# for every message file in that directory (and the hand-made ones in the corpus directory),
# the tree as Python's email reads it: one line per entity, depth first:
#   depth|content type|charset|file name|number of sub-parts|sha256 of the decoded body
# Text bodies are hashed as UTF-8 with CR LF made LF; multipart bodies hash as "-".
import sys, os, hashlib, email
from email import policy
from email.message import EmailMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication

out_dir, corpus_dir = sys.argv[1], sys.argv[2]
describe_only = len(sys.argv) > 3 and sys.argv[3] == '--describe'

def save(name, msg, lf=False):
    data = msg.as_bytes(policy=policy.SMTP)
    if lf:
        data = data.replace(b'\r\n', b'\n')
    open(os.path.join(out_dir, name), 'wb').write(data)

def generate():
  m = EmailMessage()
  m['Subject'] = 'Gr\u00fc\u00dfe'
  m['From'] = 'J\u00f6rg <j@example.de>'
  m['To'] = 'a@example.com'
  m.set_content('Plain text body with \u00e9 and \u20ac.\n', cte='8bit')
  save('simple.eml', m)

  mixed = MIMEMultipart('mixed')
  mixed['Subject'] = 'mixed'
  mixed.preamble = 'This is the preamble.'
  mixed.epilogue = 'This is the epilogue.'
  alt = MIMEMultipart('alternative')
  alt.attach(MIMEText('Caf\u00e9 cr\u00e8me and more text ' * 4 + '\n', 'plain', 'iso-8859-1'))
  alt.attach(MIMEText('<html><body><p>Caf\u00e9 \u20ac</p></body></html>\n', 'html', 'utf-8'))
  mixed.attach(alt)
  pdf = MIMEApplication(bytes(range(256)) * 8, 'pdf')
  pdf.add_header('Content-Disposition', 'attachment', filename='report.pdf')
  mixed.attach(pdf)
  u16 = MIMEText('UTF-16 text \u65e5\u672c\n', 'plain', 'utf-16')
  mixed.attach(u16)
  named = MIMEApplication(b'\x00\x01binary\xff', 'octet-stream')
  named.add_header('Content-Disposition', 'attachment', filename=('utf-8', '', 'r\u00e9sum\u00e9 2024.bin'))
  mixed.attach(named)
  save('mixed.eml', mixed)
  save('mixed_lf.eml', mixed, lf=True)

  deep = MIMEText('deepest\n', 'plain', 'us-ascii')
  for i in range(6):
      outer = MIMEMultipart('mixed')
      outer.attach(MIMEText('level %d\n' % i, 'plain', 'us-ascii'))
      outer.attach(deep)
      deep = outer
  save('deep.eml', deep)

def describe(part, depth, lines):
    ctype = part.get_content_type()
    cs = part.get_content_charset() or ''
    fn = part.get_filename() or ''
    if part.is_multipart():
        subs = part.get_payload()
        lines.append('%d|%s|%s|%s|%d|-' % (depth, ctype, cs, fn, len(subs)))
        for s in subs:
            describe(s, depth + 1, lines)
        return
    payload = part.get_payload(decode=True) or b''
    if part.get_content_maintype() == 'text' and part.get('Content-Disposition', '').lower().find('attachment') < 0:
        payload = payload.decode(cs or 'ascii', errors='replace').encode('utf-8')
        payload = payload.replace(b'\r\n', b'\n')
    lines.append('%d|%s|%s|%s|0|%s' % (depth, ctype, cs, fn, hashlib.sha256(payload).hexdigest()[:16]))

if not describe_only:
    generate()
files = sorted(os.path.join(out_dir, f) for f in os.listdir(out_dir))
if not describe_only:
    files += sorted(os.path.join(corpus_dir, f) for f in os.listdir(corpus_dir))
for path in files:
    msg = email.message_from_bytes(open(path, 'rb').read(), policy=policy.compat32)
    lines = []
    describe(msg, 0, lines)
    print('==FILE ' + path)
    for l in lines:
        print(l)
