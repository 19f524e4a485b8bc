#!/usr/bin/env bash
# Builds the Debian package kuvo-security-tools_<version>_<arch>.deb into build-package/
# (an optimised build without tests and benchmarks, apart from the test build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DKUVO_BUILD_TESTS=OFF -DKUVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-package -j"$(nproc)"
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/kuvo-security-tools_*.deb
