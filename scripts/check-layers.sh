#!/usr/bin/env bash
# Builds the cores and kuvo with the windows switched off (KUVO_BUILD_WIDGETS=OFF),
# warnings as errors: a core that came to need Qt Widgets fails to build or link.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-nowidgets -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUVO_BUILD_WIDGETS=OFF \
  -DKUVO_BUILD_TESTS=OFF -DKUVO_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-nowidgets -j"$(nproc)"
test -x build-nowidgets/bin/kuvo
if ls build-nowidgets/bin | grep -qvx kuvo; then
  echo "only kuvo belongs in a build without windows: $(ls build-nowidgets/bin | tr '\n' ' ')" >&2
  exit 1
fi
echo "cores and kuvo build without Qt Widgets"
