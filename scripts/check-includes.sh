#!/usr/bin/env bash
# Keeps the subsystem stack: a file in a lower subsystem never includes a higher one. The
# order is what the directories really need, lowest first; the foundation, the portability
# layer (system), the codecs (compress) and the charset tables (encoding) stand on each other.
#
# Only the calls against the order that the library's design names are allowed, each written
# below with its reason:
#   - the socket layer runs TLS and SSH for its connections and tunnels (net into tls, ssh);
#   - the mail manager's SMTP and POP3 connections run through the SSH tunnel it takes from
#     an SSH object (mail into ssh);
#   - the log keeps the last call's facts as JSON for LastJsonData (foundation into json);
#   - certificates live in and are found through the Windows stores (pki into wincrypt).
# Any other include against the order fails: there is no list of exceptions. A lower
# subsystem that needs a service of a higher one declares an interface of its own that the
# higher one implements, bound at link time (as the CMS signer's time-stamp transport does),
# or moves a shared helper down to where both can reach it.
set -euo pipefail
cd "$(dirname "$0")/.."
order=(system foundation compress encoding crypto api xml json asn1 pubkey pki pkcs wincrypt zip net tls mime email
       http mail mht ssh sftp ftp app)
declare -A rank
i=0; for d in "${order[@]}"; do rank[$d]=$i; i=$((i+1)); done
for d in foundation compress encoding; do rank[$d]=${rank[system]}; done

# The named calls against the order: "from to" and the reason.
named=(
  "net tls|the layered connection and the socket object run the library's TLS channel (Socket2, ClsSocket with _clsTls, TlsSessionInfo)"
  "net ssh|the layered connection runs SSH tunnels and the socket object adopts an SSH client's connection (SshTransport, ClsSsh, ClsSshKey)"
  "mail ssh|the mail manager's SMTP and POP3 connections run through an SSH tunnel: UseSsh takes a connected SSH object's transport, SshAuthenticatePk logs in with an SSH key object (ClsSsh, ClsSshKey, SshTransport)"
  "foundation json|the log stores the last call's facts as JSON for LastJsonData (ClsJsonObject)"
  "pki wincrypt|certificates keep their Windows store record and key link, and roots are found in the ROOT stores (MsCertificate, CertificateStore, WinSmartCardProviders)"
)
bad=0
declare -A allowed used
for entry in "${named[@]}"; do
  pair=${entry%%|*}; from=${pair% *}; to=${pair#* }
  for d in "$from" "$to"; do
    [ -n "${rank[$d]:-}" ] || { echo "check-includes.sh: unknown directory $d in '$pair'"; bad=1; }
  done
  allowed["$from>$to"]=1
done
for f in $(find src -name '*.h' -o -name '*.cpp' -o -name '*.inc' | sort); do
  from=$(echo "$f" | cut -d/ -f2)
  [ -n "${rank[$from]:-}" ] || { echo "unknown subsystem directory: $f"; bad=1; continue; }
  while read -r to; do
    [ -n "$to" ] && [ -n "${rank[$to]:-}" ] || continue
    [ "${rank[$to]}" -gt "${rank[$from]}" ] || continue
    if [ -n "${allowed["$from>$to"]:-}" ]; then
      used["$from>$to"]=1
    else
      echo "$f includes $to/ (above $from/ in the stack)"; bad=1
    fi
  done < <(grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(\.\./)?[a-z0-9]+/' "$f" | sed -E 's/.*"(\.\.\/)?([a-z0-9]+)\//\2/' | sort -u)
done
for entry in "${named[@]}"; do
  pair=${entry%%|*}; k="${pair% *}>${pair#* }"
  [ -n "${used[$k]:-}" ] || { echo "check-includes.sh: the named call '$pair' is no longer made: delete it"; bad=1; }
done
[ $bad -eq 0 ] && echo "include order ok"
exit $bad
