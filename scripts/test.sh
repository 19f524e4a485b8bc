#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the suite and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2 --timeout 900
# Again with the table-driven cipher engine forced, as on a processor without AES instructions.
KUVO_CIPHER_ENGINE=portable ctest --test-dir build --output-on-failure -j2 --timeout 900
