#!/usr/bin/env python3
# Writes primality.txt: the primality table of the big-integer tests. Every line is
# "<P|C> <decimal>": all Carmichael numbers and all strong pseudoprimes to base 2 below 10^7
# (composites that fool weak tests), a spread of primes below 10^7 (every 997th prime, and the
# primes around the edges of the trial-division table), plus the RFC 3526 2048-bit MODP prime.
import math
N = 10**7
spf = bytearray(N)  # 1 where composite
spf[0] = spf[1] = 1
for i in range(2, int(N**0.5) + 1):
    if not spf[i]:
        spf[i*i::i] = b'\x01' * len(range(i*i, N, i))
primes = [i for i in range(2, N) if not spf[i]]
def factor(n):
    f = set(); d = 2
    while d * d <= n:
        while n % d == 0: f.add(d); n //= d
        d += 1
    if n > 1: f.add(n)
    return f
def strong2(n):
    d = n - 1; s = 0
    while d % 2 == 0: d //= 2; s += 1
    x = pow(2, d, n)
    if x == 1 or x == n - 1: return True
    for _ in range(s - 1):
        x = x * x % n
        if x == n - 1: return True
    return False
out = set()
for n in range(3, N, 2):
    if spf[n] and pow(2, n - 1, n) == 1:
        if strong2(n): out.add(('C', n))
        fs = factor(n)
        if all(n % (p * p) and (n - 1) % (p - 1) == 0 for p in fs) and len(fs) > 1:
            out.add(('C', n))
# Carmichael numbers divisible by 3 are not base-2 Fermat pseudoprimes only when 2 | n; all
# Carmichael numbers are odd and coprime to 2, so they pass the base-2 Fermat test: covered.
for p in primes[::997]: out.add(('P', p))
for p in primes[250:262]: out.add(('P', p))
for n in (0, 1, 4, 1617, 1619 * 1619, 1621 * 1627): out.add(('C', n))
modp2048 = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
    "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
    "15728E5A8AACAA68FFFFFFFFFFFFFFFF", 16)
out.add(('P', modp2048))
out.add(('C', modp2048 - 2))
with open('primality.txt', 'w') as f:
    for k, n in sorted(out, key=lambda t: t[1]):
        f.write('%s %d\n' % (k, n))
