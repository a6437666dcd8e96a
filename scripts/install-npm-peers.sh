#!/bin/sh
# Installs the npm packages that some tests run as peers, beside the build trees (never into
# the source tree, and never by a test while it runs):
#   <build>/node          basic-ftp 5, whose listing parser test_ftp compares with ours, and
#                         ws 8, with which node drives chromium's DevTools protocol (test_mht)
#   <build>/node-s3rver   the s3rver 5 S3 server of test_http's live S3 cases (the tests find
#                         it through VM_S3RVER_DIR)
# The tests look for build/node from their own build tree up. Without npm or the registry
# nothing is installed (a line says so) and those tests skip, naming the missing package; a
# CI run fails on such a skip. scripts/install-deps.sh installs npm itself.
# Usage: scripts/install-npm-peers.sh [build]
build="${1:-build}"
command -v npm > /dev/null 2>&1 || {
  echo "npm not found (scripts/install-deps.sh installs it): the basic-ftp, ws and s3rver tests skip"
  exit 0
}
mkdir -p "$build/node" "$build/node-s3rver"
# peer PREFIX PACKAGE@VERSION FILE: installs the package into PREFIX unless FILE is there.
peer() {
  [ -e "$1/node_modules/$3" ] && return 0
  npm install --prefix "$1" --no-audit --no-fund "$2" > "$1/npm-install.log" 2>&1 && [ -e "$1/node_modules/$3" ] ||
    echo "$2 could not be installed into $1 (see $1/npm-install.log): the tests that run it skip"
}
peer "$build/node" basic-ftp@5 basic-ftp/dist/parseList.js
peer "$build/node" ws@8 ws/package.json
peer "$build/node-s3rver" @20minutes/s3rver@5.0.0 @20minutes/s3rver
exit 0
