#!/usr/bin/env bash
# window-icon-shot.sh OUT.png PROGRAM...: starts PROGRAM under a private Xvfb and saves
# a screenshot with the window icon it announces (_NET_WM_ICON, the picture a window
# manager shows in title bar and task bar) pasted into the top left corner. Xvfb has no
# window manager, so this is how the installed icons can be seen. Needs xvfb, xdotool,
# x11-utils and imagemagick.
set -uo pipefail
out=$1; shift
cfg=$(mktemp -d); export HOME=$cfg XDG_CONFIG_HOME=$cfg
mkdir -p "$cfg/kuvo-security-tools"; printf 0 > "$cfg/kuvo-security-tools/ml.ini"
disp=$(( 100 + RANDOM % 400 ))
Xvfb ":$disp" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
sleep 1
export DISPLAY=":$disp"
QT_QPA_PLATFORM=xcb "$@" >/dev/null 2>&1 & ppid=$!
sleep 3
wid=$(xdotool search --onlyvisible --pid "$ppid" 2>/dev/null | head -1)
xprop -id "$wid" -notype 32c _NET_WM_ICON | python3 -c '
import sys, struct
vals = [int(v) for v in sys.stdin.read().split("=",1)[1].replace(",", " ").split()]
best = None; i = 0
while i + 2 <= len(vals):
    w, h = vals[i], vals[i+1]
    if best is None or w > best[0]: best = (w, h, vals[i+2:i+2+w*h])
    i += 2 + w*h
w, h, px = best
with open(sys.argv[1], "wb") as f:
    f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h))
    for p in px: f.write(bytes([(p>>16)&255, (p>>8)&255, p&255, (p>>24)&255]))
print("window icon", w, "x", h)
' "$cfg/icon.pam"
import -window root "$cfg/shot.png" 2>/dev/null
/usr/bin/convert "$cfg/shot.png" \( "$cfg/icon.pam" -background white -flatten \) -gravity northwest -geometry +20+20 -composite "$out"
kill "$ppid" 2>/dev/null; sleep 0.3; kill "$xpid" 2>/dev/null; wait 2>/dev/null
rm -rf "$cfg"
echo "saved $out"
