#!/usr/bin/env bash
# Makes the seed containers and text blocks of the corpora again, with the
# fixed key of the fuzz targets ("kuvo fuzzing key") and the kuvo of a build.
# The seeds are committed; run this only when the format's writer changes.
#   tests/fuzz/make-seeds.sh [build/bin/kuvo]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kuvo="$(realpath "${1:-$here/../../build/bin/kuvo}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'kuvo fuzzing key\n' > pass

container() { # name, then kuvo encrypt arguments
    local name=$1
    shift
    "$kuvo" encrypt -o "$work/$name.kuvo" --passphrase-file pass "$@" >/dev/null 2>&1 || true
    cp "$work/$name.kuvo" "$here/corpus/container/$name"
}

mkdir -p tree/sub link
printf 'first file\n' > tree/a.txt
printf 'in a folder\n' > tree/sub/b.txt
: > tree/empty.txt
container tree --dir tree

printf 'through the planted link\n' > link/x.txt
printf 'over the planted file link\n' > flink
container links link/x.txt flink
container tree_links --dir "$work" # the folder itself: "link\x.txt", "flink", "tree\..."

printf 'a missing file leaves size 0\n' > kept.txt
container missing kept.txt gone.txt kept.txt

head -c 3000000 /dev/zero | tr '\0' 'k' > long.txt
container continuation long.txt

printf 'Some text to encrypt.\r\nTwo lines.' | "$kuvo" encrypt-text --passphrase-file pass \
    > "$here/corpus/base64_text/block"
