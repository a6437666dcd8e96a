# Writes e-mails with Python's email generators into the directory given: the structures that
# the e-mail model reads (alternatives, related items, attachments, attached messages, a lone
# attachment, the repairs of mixed and related nesting, a delivery report).
import sys, os
from email import policy
from email.message import EmailMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.image import MIMEImage
from email.mime.application import MIMEApplication
from email.mime.message import MIMEMessage

out = sys.argv[1]
PNG = bytes.fromhex('89504e470d0a1a0a0000000d4948445200000001000000010806000000'
                    '1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082')

def save(name, msg):
    open(os.path.join(out, name), 'wb').write(msg.as_bytes(policy=policy.SMTP))

def head(m, subject):
    m['Subject'] = subject
    m['From'] = 'Ann Sender <ann@example.com>'
    m['To'] = 'Bob <bob@example.org>, carl@example.net'
    m['Cc'] = 'dora@example.com'
    m['Date'] = 'Tue, 02 Jan 2024 10:00:00 +0000'
    return m

alt = head(MIMEMultipart('alternative'), 'alternative')
alt.attach(MIMEText('Plain body\n', 'plain', 'us-ascii'))
alt.attach(MIMEText('<html><body><p>HTML body</p></body></html>\n', 'html', 'us-ascii'))
save('alternative.eml', alt)

rel = head(MIMEMultipart('related'), 'related')
rel.attach(MIMEText('<html><body><img src="cid:img1@x"></body></html>\n', 'html', 'us-ascii'))
img = MIMEImage(PNG, 'png')
img['Content-ID'] = '<img1@x>'
rel.attach(img)
save('related.eml', rel)

# Mail programs' related [alternative [text, html], image], which the model turns inside out.
ar = head(MIMEMultipart('related'), 'alt in related')
inner = MIMEMultipart('alternative')
inner.attach(MIMEText('Plain of alt in related\n', 'plain', 'us-ascii'))
inner.attach(MIMEText('<html><body><img src="cid:img2@x"></body></html>\n', 'html', 'us-ascii'))
ar.attach(inner)
img = MIMEImage(PNG, 'png')
img['Content-ID'] = '<img2@x>'
ar.attach(img)
save('alt_in_related.eml', ar)

# mixed [text, html, attachment]: the two bodies become an alternative.
mx = head(MIMEMultipart('mixed'), 'mixed bodies')
mx.attach(MIMEText('Plain of mixed\n', 'plain', 'us-ascii'))
mx.attach(MIMEText('<html><body>HTML of mixed</body></html>\n', 'html', 'us-ascii'))
pdf = MIMEApplication(b'%PDF-1.4 tiny', 'pdf')
pdf.add_header('Content-Disposition', 'attachment', filename='doc.pdf')
mx.attach(pdf)
save('mixed_bodies.eml', mx)

# mixed [text, message/rfc822]
inner = head(EmailMessage(), 'the inner message')
inner.set_content('Inner body\n')
am = head(MIMEMultipart('mixed'), 'attached message')
am.attach(MIMEText('Outer body\n', 'plain', 'us-ascii'))
am.attach(MIMEMessage(inner))
save('attached_message.eml', am)

# A root that is only an attachment.
lone = MIMEApplication(b'%PDF-1.4 lone', 'pdf')
head(lone, 'lone attachment')
lone.add_header('Content-Disposition', 'attachment', filename='lone.pdf')
save('lone_attachment.eml', lone)

# A delivery report: multipart/report [text, message/delivery-status, the returned header].
rep = head(MIMEMultipart('report', report_type='delivery-status'), 'Delivery Status Notification (Failure)')
rep.attach(MIMEText('Delivery to the following recipient failed permanently.\n', 'plain', 'us-ascii'))
ds = EmailMessage()
ds.set_type('message/delivery-status')
per_msg = EmailMessage()
per_msg['Reporting-MTA'] = 'dns; mx.example.org'
per_msg['Arrival-Date'] = 'Tue, 02 Jan 2024 10:00:00 +0000'
per_rcpt = EmailMessage()
per_rcpt['Final-Recipient'] = 'RFC822; gone@example.org'
per_rcpt['Action'] = 'failed'
per_rcpt['Status'] = '5.1.1'
per_rcpt['Diagnostic-Code'] = 'smtp; 550 5.1.1 user unknown'
per_rcpt2 = EmailMessage()
per_rcpt2['Final-Recipient'] = 'rfc822; other@example.org'
per_rcpt2['Action'] = 'failed'
per_rcpt2['Status'] = '5.2.2'
ds.set_payload([per_msg, per_rcpt, per_rcpt2])
rep.attach(ds)
hdrs = EmailMessage()
hdrs.set_type('text/rfc822-headers')
hdrs.set_payload('From: ann@example.com\nTo: gone@example.org\nSubject: hello\n')
rep.attach(hdrs)
save('report.eml', rep)
