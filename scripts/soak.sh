#!/usr/bin/env bash
# Soak test of kuvo: 10,000 small files in a tree of folders (some empty, some
# with blanks or letters outside ASCII in their names) are encrypted into one
# container, listed and restored; the restored tree must equal the original.
# Too slow for every CI run; run it after changes to the container code.
#
#   scripts/soak.sh [COUNT]   (default 10000; KUVO_BIN=path/to/kuvo, default build/bin/kuvo)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
kuvo=$(realpath "${KUVO_BIN:-build/bin/kuvo}")
[ -x "$kuvo" ] || { echo "soak: build first (scripts/build.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'soak test passphrase\n' > pass

measure() { # label, command...: runs it and prints its time and peak memory
    local label=$1
    shift
    /usr/bin/time -f "$label: %e s, %M KiB peak" "$@"
}

declare -A made # a container holds files only: no folder is made that stays empty
for ((i = 0; i < count; i++)); do
    case $((i % 10)) in
    0) file="tree/d$((i % 100))/empty $i" ;;
    1) file="tree/Ordner $((i % 100)) ä/file $i.txt" ;;
    2) file="tree/d$((i % 100))/sub/f$i" ;;
    *) file="tree/d$((i % 100))/f$i.dat" ;;
    esac
    folder=${file%/*}
    [ -n "${made[$folder]:-}" ] || { mkdir -p "$folder"; made[$folder]=1; }
    case $((i % 10)) in
    0) : > "$file" ;;
    1) printf '%s\n' "Grüße $i 中文" > "$file" ;;
    *) printf '%d %d %d %d\n' "$i" "$RANDOM" "$RANDOM" "$RANDOM" > "$file" ;;
    esac
done
[ "$(find tree -type f | wc -l)" -eq "$count" ] || { echo "soak: made the wrong number of files" >&2; exit 1; }

measure encrypt "$kuvo" encrypt -o c.kuvo --passphrase-file pass --dir tree
measure list sh -c "'$kuvo' list c.kuvo --passphrase-file pass > listed"
listed=$(wc -l < listed)
[ "$listed" -eq "$count" ] || { echo "soak: listed $listed entries of $count" >&2; exit 1; }
# Every file listed once, under its own name and with its size.
(cd tree && find . -type f -printf '%s\t%P\n') | LC_ALL=C sort > expected
LC_ALL=C sort listed | cmp -s - expected || { echo "soak: the listing differs from the tree" >&2; exit 1; }
measure decrypt "$kuvo" decrypt c.kuvo -C out --passphrase-file pass
diff -r tree out >/dev/null || { echo "soak: the restored tree differs" >&2; exit 1; }
echo "soak: $count files, container $(stat -c %s c.kuvo) bytes: round trip and listing sound"
