#!/usr/bin/python3
# Writes mbox files with Python's mailbox.mbox for tests/mail/MailManLoadTest.cpp, and what
# Python reads back from them.
#   OUTDIR/lf.mbox     as mailbox.mbox writes it (LF line endings; a body line "From ..."
#                      quoted as ">From ...")
#   OUTDIR/crlf.mbox   the same file with CR LF line endings
#   OUTDIR/expected.json  one object a message: subject, body (the text payload; null for a
#                      multipart), parts (the number of subparts)
# argv: OUTDIR
import json, mailbox, sys
from email.message import EmailMessage

out = sys.argv[1]
msgs = []
m = EmailMessage()
m['Subject'] = 'one'
m['From'] = 'a@x.test'
m['Date'] = 'Mon, 01 Jan 2001 10:00:00 +0000'
m.set_content('hello\nsecond line\n')
msgs.append(m)
m = EmailMessage()
m['Subject'] = 'two'
m['From'] = 'b@x.test'
m['Date'] = 'Mon, 01 Jan 2001 10:00:01 +0000'
m.set_content('before\nFrom the start of a line\nafter\n')
msgs.append(m)
m = EmailMessage()
m['Subject'] = 'three'
m['From'] = 'c@x.test'
m['Date'] = 'Mon, 01 Jan 2001 10:00:02 +0000'
m.set_content('zero\x00byte\n')
msgs.append(m)
m = EmailMessage()
m['Subject'] = 'four'
m['From'] = 'd@x.test'
m['Date'] = 'Mon, 01 Jan 2001 10:00:03 +0000'
m.set_content('with attachment\n')
m.add_attachment(bytes(range(256)), maintype='application', subtype='octet-stream', filename='b.bin')
msgs.append(m)

box = mailbox.mbox(out + '/lf.mbox', create=True)
for m in msgs:
    box.add(m)
box.flush()
box.close()
data = open(out + '/lf.mbox', 'rb').read()
open(out + '/crlf.mbox', 'wb').write(data.replace(b'\n', b'\r\n'))

expected = []
for m in mailbox.mbox(out + '/lf.mbox'):
    if m.is_multipart():
        expected.append({'subject': m['subject'], 'body': None, 'parts': len(m.get_payload())})
    else:
        expected.append({'subject': m['subject'], 'body': m.get_payload(), 'parts': 0})
json.dump(expected, open(out + '/expected.json', 'w'))
