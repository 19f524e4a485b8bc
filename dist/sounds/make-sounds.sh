#!/usr/bin/env bash
# Makes the two event sounds committed beside this script. Run after changing a
# recipe; needs sox (Debian: sox). Mono, 22.05 kHz, 16 bit, a fraction of a second.
set -euo pipefail
cd "$(dirname "$0")"
fmt=(-r 22050 -c 1 -b 16)

# lock.wav: a short low click, as a latch closing.
sox -n "${fmt[@]}" lock.wav synth 0.09 sine 880 sine 440 remix - fade q 0.002 0.09 0.06 gain -6

# finish.wav: two rising tones, a soft chime when a run is done.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n "${fmt[@]}" "$tmp/1.wav" synth 0.16 sine 660 fade q 0.005 0.16 0.08 gain -8
sox -n "${fmt[@]}" "$tmp/2.wav" synth 0.32 sine 990 fade q 0.005 0.32 0.24 gain -8
sox "$tmp/1.wav" "$tmp/2.wav" finish.wav
