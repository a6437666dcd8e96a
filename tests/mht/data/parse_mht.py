#!/usr/bin/python3
# Reads an MHT or EML file with Python's email package (policy=default) and writes what the
# tests compare: one line per header field of the top entity and of each leaf part, and each
# leaf's transfer-decoded body to OUTDIR/partN.
#   TOP <tab> name <tab> value
#   PART <tab> N <tab> content-type <tab> Content-Location <tab> Content-ID <tab> filename
#   HDR <tab> N <tab> name <tab> value
import email
import email.policy
import os
import sys

path, outdir = sys.argv[1], sys.argv[2]
with open(path, 'rb') as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)
out = []
for k, v in msg.items():
    out.append('TOP\t%s\t%s' % (k, str(v).replace('\t', ' ').replace('\n', ' ')))
n = 0
for part in msg.walk():
    if part.is_multipart():
        continue
    body = part.get_payload(decode=True) or b''
    with open(os.path.join(outdir, 'part%d' % n), 'wb') as f:
        f.write(body)
    out.append('PART\t%d\t%s\t%s\t%s\t%s' % (n, part.get_content_type(), part.get('Content-Location', ''),
                                          part.get('Content-ID', ''), part.get_filename() or ''))
    for k, v in part.items():
        out.append('HDR\t%d\t%s\t%s' % (n, k, str(v).replace('\t', ' ').replace('\n', ' ')))
    n += 1
if msg.defects:
    out.append('DEFECTS\t%d' % len(msg.defects))
sys.stdout.write('\n'.join(out) + '\n')
