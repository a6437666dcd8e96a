#!/usr/bin/python3
# Records real TLS handshakes between openssl s_client and openssl s_server on loopback,
# through a relay that keeps the raw bytes of each direction. For each session it writes
# handshakes/<name>/: c2s.bin and s2c.bin (raw records), msgs.txt (every handshake message in
# the order s_client saw them, "C" or "S" for the sender and the hex bytes, from -msg, which
# shows the encrypted Finished messages in the clear), keylog.txt (CLIENT_RANDOM, the master
# secret) and, for RSA key transport, premaster.txt (the pre-master secret decrypted from the
# ClientKeyExchange with the server's key by the python3-cryptography module).
# Certificates and keys are made once into handshakes/pki/ and reused. The environment
# variable VM_CAPTURE_DIR sends the sessions to another directory (the tests record fresh
# sessions there).
import os, re, socket, subprocess, sys, threading, time

HERE = os.path.dirname(os.path.abspath(__file__))
PKI = os.path.join(HERE, 'handshakes', 'pki')
OUT = os.environ.get('VM_CAPTURE_DIR') or os.path.join(HERE, 'handshakes')

def run(cmd, **kw):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)

def make_pki():
    if os.path.exists(os.path.join(PKI, 'client.pem')):
        return
    os.makedirs(PKI, exist_ok=True)
    os.chdir(PKI)
    ext = 'ext.cnf'
    open(ext, 'w').write('[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n'
                         'subjectKeyIdentifier=hash\n[leaf]\nbasicConstraints=CA:FALSE\n'
                         'subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n')
    run('openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 7300 '
        '-subj "/C=US/O=Velmora Test/CN=Velmora Test Root" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign')
    run('openssl req -newkey rsa:2048 -nodes -keyout inter.key -out inter.csr -subj "/O=Velmora Test/CN=Velmora Test Intermediate"')
    run('openssl x509 -req -in inter.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 7000 -out inter.pem -extfile ext.cnf -extensions ca')
    for name, alg in (('rsa', 'rsa:2048'), ('ecdsa', 'ec -pkeyopt ec_paramgen_curve:P-256'), ('client', 'rsa:2048')):
        run('openssl req -newkey %s -nodes -keyout %s.key -out %s.csr -subj "/O=Velmora Test/CN=%s.test"' % (alg, name, name, name))
        run('openssl x509 -req -in %s.csr -CA inter.pem -CAkey inter.key -set_serial %d -days 6000 -out %s.pem '
            '-extfile ext.cnf -extensions leaf' % (name, 10 + len(name), name))
    for f in os.listdir('.'):
        if f.endswith('.csr') or f.endswith('.srl'):
            os.remove(f)
    run('openssl dhparam -out dh2048.pem 2048')

def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    p = s.getsockname()[1]
    s.close()
    return p

def relay(listen, target, c2s, s2c):
    conn, _ = listen.accept()
    # s_server may still be starting: retry for up to 10 seconds.
    for _ in range(200):
        try:
            up = socket.create_connection(('127.0.0.1', target))
            break
        except ConnectionRefusedError:
            time.sleep(0.05)
    else:
        conn.close()
        return
    def pump(a, b, sink):
        try:
            while True:
                d = a.recv(65536)
                if not d:
                    break
                sink.append(d)
                b.sendall(d)
        except OSError:
            pass
        try:
            b.shutdown(socket.SHUT_WR)
        except OSError:
            pass
    t1 = threading.Thread(target=pump, args=(conn, up, c2s))
    t2 = threading.Thread(target=pump, args=(up, conn, s2c))
    t1.start(); t2.start(); t1.join(); t2.join()
    conn.close(); up.close()

def parse_msgs(text):
    msgs = []
    cur = None
    for line in text.splitlines():
        m = re.match(r'^(>>>|<<<) .*Handshake \[length [0-9a-f]+\]', line)
        if m:
            cur = ['C' if m.group(1) == '>>>' else 'S', '']
            msgs.append(cur)
            continue
        if line.startswith('    ') and cur is not None:
            cur[1] += line.replace(' ', '')
        else:
            cur = None
    return msgs

def capture(name, server_args, client_args, env_server=None):
    d = os.path.join(OUT, name)
    os.makedirs(d, exist_ok=True)
    sp, rp = free_port(), free_port()
    srv = subprocess.Popen('exec openssl s_server -accept 127.0.0.1:%d -naccept 1 -www %s' % (sp, server_args),
                           shell=True, cwd=PKI, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=env_server)
    listen = socket.socket()
    listen.bind(('127.0.0.1', rp))
    listen.listen(1)
    c2s, s2c = [], []
    t = threading.Thread(target=relay, args=(listen, sp, c2s, s2c))
    t.start()
    keylog = os.path.join(d, 'keylog.txt')
    if os.path.exists(keylog):
        os.remove(keylog)
    cli = subprocess.run('openssl s_client -connect 127.0.0.1:%d -msg -ign_eof -keylogfile %s %s' % (rp, keylog, client_args),
                         shell=True, cwd=PKI, input=b'GET / HTTP/1.0\r\n\r\n', stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=30)
    t.join(timeout=30)
    srv.wait(timeout=30)
    listen.close()
    open(os.path.join(d, 'c2s.bin'), 'wb').write(b''.join(c2s))
    open(os.path.join(d, 's2c.bin'), 'wb').write(b''.join(s2c))
    msgs = parse_msgs(cli.stdout.decode('latin-1'))
    open(os.path.join(d, 'msgs.txt'), 'w').write(''.join('%s %s\n' % (w, h) for w, h in msgs))
    # Keep only the CLIENT_RANDOM line (TLS 1.2 and older).
    lines = [l for l in open(keylog).read().splitlines() if l.startswith('CLIENT_RANDOM')]
    open(keylog, 'w').write('\n'.join(lines) + '\n')
    if 'RSA_PMS' in name:
        from cryptography.hazmat.primitives import serialization
        from cryptography.hazmat.primitives.asymmetric import padding
        key = serialization.load_pem_private_key(open(os.path.join(PKI, 'rsa.key'), 'rb').read(), None)
        cke = bytes.fromhex([h for w, h in msgs if w == 'C' and h.startswith('10')][0])
        pms = key.decrypt(cke[6:], padding.PKCS1v15())
        open(os.path.join(d, 'premaster.txt'), 'w').write(pms.hex() + '\n')
    print(name, len(msgs), 'messages')

make_pki()
chain_rsa = '-cert rsa.pem -key rsa.key -cert_chain inter.pem'
chain_ec = '-cert ecdsa.pem -key ecdsa.key -cert_chain inter.pem'
noems = dict(os.environ, OPENSSL_CONF=os.path.join(HERE, 'no_ems.cnf'))
SESSIONS = [
    ('tls12_ecdhe_rsa_aes128gcm', chain_rsa, '-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256', None),
    ('tls12_RSA_PMS_aes256gcm_sha384', chain_rsa, '-tls1_2 -cipher AES256-GCM-SHA384', None),
    ('tls12_RSA_PMS_noems_aes128sha256', chain_rsa, '-tls1_2 -cipher AES128-SHA256', noems),
    ('tls12_dhe_rsa_aes256sha256', chain_rsa + ' -dhparam dh2048.pem', '-tls1_2 -cipher DHE-RSA-AES256-SHA256', None),
    ('tls12_ecdhe_ecdsa_chacha', chain_ec, '-tls1_2 -cipher ECDHE-ECDSA-CHACHA20-POLY1305', None),
    ('tls12_clientauth_ecdhe_rsa_aes256gcm', chain_rsa + ' -Verify 2 -CAfile ca.pem',
     '-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384 -cert client.pem -key client.key -cert_chain inter.pem', None),
    ('tls11_ecdhe_rsa_aes128sha', chain_rsa + ' -cipher ALL@SECLEVEL=0', '-tls1_1 -cipher ECDHE-RSA-AES128-SHA@SECLEVEL=0', None),
    ('tls10_RSA_PMS_aes256sha', chain_rsa + ' -cipher ALL@SECLEVEL=0', '-tls1 -cipher AES256-SHA@SECLEVEL=0', None),
    ('tls13_clientauth', chain_rsa + ' -Verify 2 -CAfile ca.pem',
     '-tls1_3 -cert client.pem -key client.key -cert_chain inter.pem', None),
    # Without encrypt-then-MAC: the MAC-then-encrypt records of the record layer.
    ('tls10_RSA_PMS_noetm_aes128sha', chain_rsa + ' -cipher ALL@SECLEVEL=0', '-tls1 -no_etm -cipher AES128-SHA@SECLEVEL=0', None),
    ('tls11_noetm_dhe_rsa_aes256sha', chain_rsa + ' -dhparam dh2048.pem -cipher ALL@SECLEVEL=0',
     '-tls1_1 -no_etm -cipher DHE-RSA-AES256-SHA@SECLEVEL=0', None),
    ('tls12_noetm_ecdhe_rsa_aes256sha384', chain_rsa, '-tls1_2 -no_etm -cipher ECDHE-RSA-AES256-SHA384', None),
]
# Arguments: names of the sessions to record again (all when none are given).
for name, srv, cli, env in SESSIONS:
    if len(sys.argv) == 1 or name in sys.argv[1:]:
        capture(name, srv, cli, env)
