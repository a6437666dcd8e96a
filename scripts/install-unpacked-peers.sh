#!/bin/sh
# Unpacks the Debian packages that some tests run as peers but that cannot be installed beside
# the others, into a directory beside the build trees (never into the source tree, and never
# by a test while it runs):
#   <build>/proftpd   proftpd-core and proftpd-mod-crypto (proftpd 1.3.8 and its modules),
#                     whose package conflicts with vsftpd's; test_ftp runs it from there.
#                     Their libraries are installed by scripts/install-deps.sh (packages/ftp.txt).
#   <build>/pure-ftpd Pure-FTPd 1.0.50 (the same conflict), which the FTP benchmarks run.
# The tests look for <build>/proftpd and <build>/pure-ftpd from their own build tree up.
# Without apt-get or the package archive nothing is unpacked (a line says so) and those tests
# skip, naming the missing package; a CI run fails on such a skip.
# Usage: scripts/install-unpacked-peers.sh [build]
build="${1:-build}"
command -v apt-get > /dev/null 2>&1 && command -v dpkg > /dev/null 2>&1 || {
  echo "apt-get or dpkg not found: the proftpd and pure-ftpd tests skip"
  exit 0
}
# unpack DIR FILE PACKAGE...: downloads the packages and unpacks them into DIR unless
# DIR/FILE is there.
unpack() {
  dir=$1 file=$2
  shift 2
  [ -e "$dir/$file" ] && return 0
  mkdir -p "$dir.debs" || return 0
  if (cd "$dir.debs" && rm -f ./*.deb && apt-get download "$@" > download.log 2>&1) &&
     (for d in "$dir.debs"/*.deb; do dpkg -x "$d" "$dir" || exit 1; done) && [ -e "$dir/$file" ]; then
    rm -rf "$dir.debs"
  else
    echo "$* could not be unpacked into $dir (see $dir.debs/download.log): the tests that run it skip"
  fi
}
unpack "$build/proftpd" usr/sbin/proftpd proftpd-core proftpd-mod-crypto
unpack "$build/pure-ftpd" usr/sbin/pure-ftpd pure-ftpd
exit 0
