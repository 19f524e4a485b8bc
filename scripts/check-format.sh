#!/usr/bin/env bash
# Checks that C++ sources are formatted as .clang-format says.
#   scripts/check-format.sh           every tracked source
#   scripts/check-format.sh REF       only the sources changed since REF (e.g. origin/main)
# Lists each file that is not, with the first places; exits 1 if there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is missing: run scripts/setup.sh" >&2; exit 1; }

if [ $# -gt 0 ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$1" -- '*.cpp' '*.h')
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi

bad=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    clang-format --dry-run "$f" 2>&1 | grep -m3 'warning:' | sed 's/^/  /' || true
    bad=1
  fi
done
if [ $bad -ne 0 ]; then
  echo "Format them with: clang-format -i FILE..." >&2
  exit 1
fi
echo "${#files[@]} sources formatted"
