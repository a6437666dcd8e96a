#!/usr/bin/env bash
# Keeps the subsystem stack: a file in a lower subsystem never includes a higher one, except
# for the calls against the order that the design names (scripts/include-exceptions.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
order=(system foundation compress encoding api xml json crypto asn1 pubkey pki pkcs wincrypt zip net tls mime email http mail mht ssh sftp ftp app)
declare -A rank
i=0; for d in "${order[@]}"; do rank[$d]=$i; i=$((i+1)); done
rank[foundation]=${rank[system]}   # the portability layer and the foundation stand together
declare -A allowed
while read -r from to; do
  [ -z "${from:-}" ] || [ "${from:0:1}" = "#" ] && continue
  allowed["$from>$to"]=1
done < scripts/include-exceptions.txt
bad=0
for f in $(find src -name '*.h' -o -name '*.cpp' | sort); do
  from=$(echo "$f" | cut -d/ -f2)
  [ -n "${rank[$from]:-}" ] || { echo "unknown subsystem directory: $f"; bad=1; continue; }
  while read -r to; do
    [ -n "${rank[$to]:-}" ] || continue
    if [ "${rank[$to]}" -gt "${rank[$from]}" ] && [ -z "${allowed["$from>$to"]:-}" ]; then
      echo "$f includes $to/ (above $from/ in the stack)"; bad=1
    fi
  done < <(grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z0-9]+/' "$f" | sed -E 's/.*"([a-z0-9]+)\//\1/' | sort -u)
done
[ $bad -eq 0 ] && echo "include order ok"
exit $bad
