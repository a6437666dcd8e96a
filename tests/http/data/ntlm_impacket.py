#!/usr/bin/python3
# The NTLM messages of python3-impacket, for the cross-checks of tests/http/ClsNtlmTest.cpp.
#   parse1 B64                      -> the fields of a Type 1 as key=value lines
#   parse3 B64 PASSWORD CHALLENGEHEX -> the fields of a Type 3, and whether its NT response
#                                      verifies (v2 by NTOWFv2, v1 by impacket's v1 answer)
#   gen FLAGS USER PASSWORD DOMAIN WORKSTATION V2 -> a Type 1, a Type 2 and impacket's Type 3
import base64, hmac, hashlib, struct, sys
from impacket import ntlm

def b64(b):
    return base64.b64encode(b).decode()

def main():
    cmd = sys.argv[1]
    if cmd == 'parse1':
        m = ntlm.NTLMAuthNegotiate()
        m.fromString(base64.b64decode(sys.argv[2]))
        print('flags=%08x' % m['flags'])
        print('domain=%s' % m['domain_name'].decode('latin-1'))
        print('host=%s' % m['host_name'].decode('latin-1'))
    elif cmd == 'parse3':
        raw = base64.b64decode(sys.argv[2])
        password = sys.argv[3]
        chal = bytes.fromhex(sys.argv[4])
        m = ntlm.NTLMAuthChallengeResponse()
        m.fromString(raw)
        flags = m['flags']
        uni = flags & ntlm.NTLMSSP_NEGOTIATE_UNICODE
        dec = (lambda b: b.decode('utf-16le')) if uni else (lambda b: b.decode('cp437'))
        user, dom, host = dec(m['user_name']), dec(m['domain_name']), dec(m['host_name'])
        print('flags=%08x' % flags)
        print('user=%s' % user)
        print('domain=%s' % dom)
        print('host=%s' % host)
        nt = m['ntlm']
        lm = m['lanman']
        print('ntlen=%d' % len(nt))
        if len(nt) > 24:
            key = ntlm.NTOWFv2(user, password, dom)
            proof = hmac.new(key, chal + nt[16:], hashlib.md5).digest()
            print('verified=%d' % (proof == nt[:16]))
            lmv2 = hmac.new(key, chal + lm[16:24], hashlib.md5).digest()
            print('lmverified=%d' % (lmv2 == lm[:16]))
        else:
            ess = flags & ntlm.NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY
            ntr, lmr, _ = ntlm.computeResponseNTLMv1(flags, chal, lm[:8] if ess else b'', '', dom, user, password)
            print('verified=%d' % (ntr == nt))
    elif cmd == 'gen':
        flags = int(sys.argv[2], 16)
        user, password, domain, ws, v2 = sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7] == '1'
        t1 = ntlm.getNTLMSSPType1(ws, domain, use_ntlmv2=v2)
        t1['flags'] = flags | ntlm.NTLMSSP_NEGOTIATE_NTLM
        if domain:
            t1['flags'] |= ntlm.NTLMSSP_NEGOTIATE_OEM_DOMAIN_SUPPLIED
        if ws:
            t1['flags'] |= ntlm.NTLMSSP_NEGOTIATE_OEM_WORKSTATION_SUPPLIED
        if t1['flags'] & ntlm.NTLMSSP_NEGOTIATE_VERSION:
            t1['os_version'] = b'\x0a\x00\x63\x45\x00\x00\x00\x0f'
        print('type1=%s' % b64(t1.getData()))
        print('type1flags=%08x' % t1['flags'])
        ch = ntlm.NTLMAuthChallenge()
        ch['flags'] = t1['flags'] | ntlm.NTLMSSP_NEGOTIATE_TARGET_INFO
        ch['challenge'] = bytes.fromhex('0123456789abcdef')
        uni = ch['flags'] & ntlm.NTLMSSP_NEGOTIATE_UNICODE
        tn = 'SRV<&>'.encode('utf-16le') if uni else b'SRV<&>'
        ch['domain_len'] = ch['domain_max_len'] = len(tn)
        ch['domain_offset'] = 48 + (8 if ch['flags'] & ntlm.NTLMSSP_NEGOTIATE_VERSION else 0)
        ch['domain_name'] = tn
        av = ntlm.AV_PAIRS()
        av[ntlm.NTLMSSP_AV_DOMAINNAME] = 'Domain'.encode('utf-16le')
        av[ntlm.NTLMSSP_AV_HOSTNAME] = 'Server'.encode('utf-16le')
        tinfo = av.getData()
        ch['TargetInfoFields_len'] = ch['TargetInfoFields_max_len'] = len(tinfo)
        ch['TargetInfoFields_offset'] = ch['domain_offset'] + len(tn)
        ch['TargetInfoFields'] = tinfo
        if ch['flags'] & ntlm.NTLMSSP_NEGOTIATE_VERSION:
            ch['Version'] = b'\x06\x01\xb1\x1d\x00\x00\x00\x0f'
        else:
            ch['Version'] = b''
        ch['VersionLen'] = len(ch['Version'])
        t2 = ch.getData()
        print('type2=%s' % b64(t2))
        t3, _ = ntlm.getNTLMSSPType3(t1, t2, user, password, domain, use_ntlmv2=v2)
        print('type3=%s' % b64(t3.getData()))
        print('type3flags=%08x' % t3['flags'])
        print('type3nt=%s' % t3['ntlm'].hex().upper())
        print('type3lm=%s' % t3['lanman'].hex().upper())

try:
    main()
except Exception as e:
    print('error=%r' % (e,))
