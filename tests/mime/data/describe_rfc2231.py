# Describes each message given, as Python's email package (policy=default) reads it: one line
# per part, depth first: depth|type|boundary|protocol|charset|filename|name|parts.
import sys
from email import message_from_bytes, policy, utils


def param(part, name):
    v = part.get_param(name)
    if v is None:
        return ''
    return utils.collapse_rfc2231_value(v)


def describe(part, depth, out):
    subs = part.get_payload() if part.is_multipart() else []
    out.append('%d|%s|%s|%s|%s|%s|%s|%d' % (depth, part.get_content_type(), part.get_boundary() or '',
                                            param(part, 'protocol'), part.get_content_charset() or '',
                                            part.get_filename() or '', param(part, 'name'), len(subs)))
    for s in subs:
        describe(s, depth + 1, out)


for path in sys.argv[1:]:
    msg = message_from_bytes(open(path, 'rb').read(), policy=policy.default)
    lines = []
    describe(msg, 0, lines)
    print('==FILE ' + path)
    for l in lines:
        print(l)
