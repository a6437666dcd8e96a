#!/bin/sh
# Installs the npm packages some tests run as peers, beside the build trees (never into the
# source tree): basic-ftp, whose listing parser test_ftp compares with ours (into
# <build>/node), and the s3rver 5 S3 server of test_http's live S3 cases (into
# <build>/node-s3rver; the tests find it through VM_S3RVER_DIR). Without npm, or without the
# registry, nothing is installed and those tests skip with a message.
# Usage: scripts/install-npm-peers.sh [build]
build="${1:-build}"
command -v npm > /dev/null 2>&1 || { echo "npm not found: the basic-ftp and s3rver tests skip"; exit 0; }
mkdir -p "$build/node" "$build/node-s3rver"
[ -f "$build/node/node_modules/basic-ftp/dist/parseList.js" ] ||
  npm install --prefix "$build/node" --no-audit --no-fund basic-ftp@5 > /dev/null 2>&1 ||
  echo "basic-ftp could not be installed: its comparison skips"
[ -d "$build/node-s3rver/node_modules/@20minutes/s3rver" ] ||
  npm install --prefix "$build/node-s3rver" --no-audit --no-fund @20minutes/s3rver@5.0.0 > /dev/null 2>&1 ||
  echo "s3rver could not be installed: the live S3 cases skip"
exit 0
