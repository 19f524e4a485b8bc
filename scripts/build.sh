#!/usr/bin/env bash
# Configures and builds everything into build/ (programs in build/bin/).
# KUVO_WERROR=ON makes every warning an error, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR="${KUVO_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)"
