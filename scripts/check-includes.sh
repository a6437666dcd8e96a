#!/usr/bin/env bash
# Keeps the subsystem stack: a file in a lower subsystem never includes a higher one, except
# for the calls against the order listed in scripts/include-exceptions.txt. The order is what
# the directories really need, lowest first; the portability layer (system) and the
# foundation stand together. Fails on an include against the order that no exception
# allows, on an exception without its comment, and on an exception that no include uses.
set -euo pipefail
cd "$(dirname "$0")/.."
order=(system foundation compress encoding crypto api xml json asn1 pubkey pki pkcs wincrypt zip net tls mime email
       http mail mht ssh sftp ftp app)
declare -A rank
i=0; for d in "${order[@]}"; do rank[$d]=$i; i=$((i+1)); done
rank[foundation]=${rank[system]}
bad=0
declare -A allowed used
while read -r from to rest; do
  [ -z "${from:-}" ] || [ "${from:0:1}" = "#" ] && continue
  if [ "${rest:0:1}" != "#" ] || [ ${#rest} -lt 3 ]; then
    echo "include-exceptions.txt: '$from $to' needs a comment saying which call it is for"; bad=1
  fi
  for d in "$from" "$to"; do
    [ -n "${rank[$d]:-}" ] || { echo "include-exceptions.txt: unknown directory $d"; bad=1; }
  done
  allowed["$from>$to"]=1
done < scripts/include-exceptions.txt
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
  done < <(grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z0-9]+/' "$f" | sed -E 's/.*"([a-z0-9]+)\//\1/' | sort -u)
done
for k in "${!allowed[@]}"; do
  [ -n "${used[$k]:-}" ] || { echo "include-exceptions.txt: '${k/>/ }' is not used by any include"; bad=1; }
done
[ $bad -eq 0 ] && echo "include order ok"
exit $bad
