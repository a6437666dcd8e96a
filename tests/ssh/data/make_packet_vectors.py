# Makes packet_vectors.txt: SSH packets built with Python's cryptography and hmac modules
# (/usr/bin/python3 make_packet_vectors.py > packet_vectors.txt). Each line: cipher code, MAC
# code, hex of three packets (sequence numbers 3, 4, 5) under fixed keys, padding bytes 0x5A.
import struct, hmac, hashlib
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
# code: (name, keylen, ivlen, block, factory)
def aes(m): return lambda k,iv: Cipher(algorithms.AES(k), m(iv)).encryptor()
C = {
 1:("aes256-cbc",32,16,16,aes(modes.CBC)),2:("aes128-cbc",16,16,16,aes(modes.CBC)),12:("aes192-cbc",24,16,16,aes(modes.CBC)),
 9:("aes256-ctr",32,16,16,aes(modes.CTR)),10:("aes128-ctr",16,16,16,aes(modes.CTR)),11:("aes192-ctr",24,16,16,aes(modes.CTR)),
 6:("3des-cbc",24,8,8,lambda k,iv: Cipher(algorithms.TripleDES(k), modes.CBC(iv)).encryptor()),
 5:("blowfish-cbc",16,8,8,lambda k,iv: Cipher(algorithms.Blowfish(k), modes.CBC(iv)).encryptor()),
 7:("arcfour128",16,0,8,None),8:("arcfour256",32,0,8,None),
}
M = {1:("sha1",20),2:("md5",16),3:("sha256",32),4:("sha512",64),6:("sha1",12)}
MK = {1:20,2:16,3:32,4:64,6:20}
def s(b): return struct.pack(">I",len(b))+b
payloads=[b"\x02"+s(b"hello"), b"\x05"+s(b"ssh-userauth"), b"\x5e"+struct.pack(">I",0)+s(bytes(range(200)))]
def vec(c,m):
    name,kl,ivl,bs,f=C[c]
    key=bytes((i*7+1)&255 for i in range(kl)); iv=bytes((i*3+5)&255 for i in range(ivl))
    mk=bytes((i*11+2)&255 for i in range(MK[m]))
    if f is None:
        enc=Cipher(algorithms.ARC4(key), mode=None).encryptor(); enc.update(bytes(1536))
    else: enc=f(key,iv)
    out=b""; seq=3
    for p in payloads:
        L=len(p); b=bs; pad=4+((b-(L+9)%b)%b)
        if 5+L+pad<=15: pad+=b
        pkt=struct.pack(">I",1+L+pad)+bytes([pad])+p+bytes([0x5A]*pad)
        mac=hmac.new(mk, struct.pack(">I",seq)+pkt, M[m][0]).digest()[:M[m][1]]
        out+=enc.update(pkt)+mac; seq+=1
    return out.hex()
rows=[(c,3) for c in C]+[(10,m) for m in M]
for c,m in rows: print(c,m,vec(c,m))
