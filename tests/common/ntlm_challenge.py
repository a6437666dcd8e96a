# The NTLM Type 2 (CHALLENGE) of the tests' scripted servers, built with python3-impacket from
# the client's Type 1: the client's flags without OEM and the supplied-name bits, with target
# information (NetBIOS domain CORP, computer NAME), and the version structure when flag U is
# set (gss-ntlmssp reads it). Imported by tests/http/data/ntlm_proxy_peer.py and
# tests/mail/data/aiosmtpd_peer.py.
from impacket import ntlm

CHALLENGE = bytes.fromhex('0123456789abcdef')

def type2_for(t1, name):
    neg = ntlm.NTLMAuthNegotiate()
    neg.fromString(t1)
    ch = ntlm.NTLMAuthChallenge()
    ch['flags'] = (neg['flags'] & ~0x3002) | 0x00800000 | 0x00020000 | 0x1
    ch['challenge'] = CHALLENGE
    base = 56 if ch['flags'] & 0x02000000 else 48
    tn = name.encode('utf-16le')
    ch['domain_len'] = ch['domain_max_len'] = len(tn)
    ch['domain_offset'] = base
    ch['domain_name'] = tn
    av = ntlm.AV_PAIRS()
    av[ntlm.NTLMSSP_AV_DOMAINNAME] = 'CORP'.encode('utf-16le')
    av[ntlm.NTLMSSP_AV_HOSTNAME] = tn
    ti = av.getData()
    ch['TargetInfoFields_len'] = ch['TargetInfoFields_max_len'] = len(ti)
    ch['TargetInfoFields_offset'] = base + len(tn)
    ch['TargetInfoFields'] = ti
    ch['Version'] = b'\x06\x01\xb1\x1d\x00\x00\x00\x0f' if base == 56 else b''
    ch['VersionLen'] = len(ch['Version'])
    return ch.getData()
