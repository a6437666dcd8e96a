#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (scripts/packages/*.txt, one
# package per line), and Debian's npm where no npm command is found: NodeSource's nodejs brings
# its own npm and conflicts with Debian's package, so npm is in no list. Quick when everything
# is present: it asks dpkg first and calls apt-get only for what is missing. As a non-root user
# it prints the apt-get line and stops.
# The npm packages that tests run as peers are installed beside a build tree by
# scripts/install-npm-peers.sh, and the Debian packages that cannot be installed beside the
# others (proftpd) are unpacked there by scripts/install-unpacked-peers.sh (scripts/run-tests.sh
# runs both before the tests); with a build directory as argument this script runs them too:
# scripts/install-deps.sh build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
want=$(cat "$here"/packages/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
for p in $want; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Debian's nodejs has npm as a package of its own.
command -v npm > /dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root:"
    echo "  apt-get install -y ${missing[*]}"
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Test peers (proxies, DNS and mail servers) are started by the tests themselves on loopback;
  # their packages must not start system-wide daemons on every interface when installed.
  if [ ! -x /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d && chmod +x /usr/sbin/policy-rc.d
  fi
  apt-get update -qq || true
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ $# -ge 1 ]; then
  "$here"/install-npm-peers.sh "$1"
  "$here"/install-unpacked-peers.sh "$1"
fi
