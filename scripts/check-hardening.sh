#!/usr/bin/env bash
# Reads the ELF files of the programs and fails when a hardening flag is
# missing: PIE, full RELRO (BIND_NOW), the stack protector and fortified calls
# (_FORTIFY_SOURCE) from the headers and imported symbols; -fcf-protection and
# -fstack-clash-protection from the options the compiler recorded for every C++
# unit (its producer string in the debug information; a stripped program has
# none, and these two are then told as unknown). The x86 CET note is shown for
# information: it appears only when every object linked has it, and Debian 12's
# C start-up files do not, whatever the program's own flags.
#
#   scripts/check-hardening.sh                  the programs in build/bin
#   scripts/check-hardening.sh FILE... | DIR...  other programs (an unpacked package)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

command -v readelf >/dev/null || { echo "check-hardening: readelf is missing (binutils)" >&2; exit 1; }
[ $# -eq 0 ] && set -- "$root/build/bin"
files=()
for arg in "$@"; do
    if [ -d "$arg" ]; then
        for f in "$arg"/*; do
            [ -f "$f" ] && [ -x "$f" ] && [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = "177ELF" ] && files+=("$f")
        done
    else
        files+=("$arg")
    fi
done
[ ${#files[@]} -gt 0 ] || { echo "check-hardening: no programs in $*" >&2; exit 1; }

status=0
printf '%-20s %-4s %-8s %-15s %-8s %-15s %-12s %s\n' program PIE RELRO stack-protector fortify cf-protection stack-clash "(CET note)"
for f in "${files[@]}"; do
    problems=()
    header=$(readelf -h -W "$f")
    dynamic=$(readelf -d -W "$f")
    segments=$(readelf -l -W "$f")
    symbols=$(readelf --dyn-syms -W "$f")
    notes=$(readelf -n -W "$f" 2>/dev/null || true)

    pie=no
    grep -q 'Type:.*DYN' <<<"$header" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" && pie=yes
    relro=none
    if grep -q 'GNU_RELRO' <<<"$segments"; then
        relro=partial
        grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" && relro=full
    fi
    canary=no
    grep -q '__stack_chk_fail' <<<"$symbols" && canary=yes
    fortified=$(grep -Eo '__[a-z0-9_]+_chk\b' <<<"$symbols" | grep -vc '__stack_chk' || true)
    cet=none
    grep -q 'x86 feature:.*IBT' <<<"$notes" && grep -q 'x86 feature:.*SHSTK' <<<"$notes" && cet=IBT+SHSTK

    # Every C++ unit's recorded options: each must carry the flag.
    cf=unknown
    clash=unknown
    producers=$(readelf -p .debug_str -W "$f" 2>/dev/null | grep -E 'GNU C\+\+|clang version' || true)
    if [ -n "$producers" ]; then
        cf=yes
        clash=yes
        grep -vq 'fcf-protection' <<<"$producers" && cf=no
        grep -vq 'fstack-clash-protection' <<<"$producers" && clash=no
    fi

    [ "$pie" = yes ] || problems+=("not PIE")
    [ "$relro" = full ] || problems+=("RELRO $relro")
    [ "$canary" = yes ] || problems+=("no stack protector")
    [ "$fortified" -gt 0 ] || problems+=("no fortified calls")
    [ "$cf" != no ] || problems+=("a unit without -fcf-protection")
    [ "$clash" != no ] || problems+=("a unit without -fstack-clash-protection")

    printf '%-20s %-4s %-8s %-15s %-8s %-15s %-12s %s\n' "$(basename "$f")" "$pie" "$relro" "$canary" \
        "$fortified" "$cf" "$clash" "$cet"
    if [ ${#problems[@]} -gt 0 ]; then
        echo "  $f: $(IFS=,; echo "${problems[*]}")" >&2
        status=1
    fi
done
[ $status = 0 ] && echo "all ${#files[@]} programs hardened"
exit $status
