#!/bin/sh
# Installs npm basic-ftp (its listing parser is compared with ours by test_ftp) into node/
# beside the build trees, never into the source tree.  Usage: scripts/install-basic-ftp.sh [build]
set -e
dest="${1:-build}/node"
mkdir -p "$dest"
npm install --prefix "$dest" --no-audit --no-fund basic-ftp@5
