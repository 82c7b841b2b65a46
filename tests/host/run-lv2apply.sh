#!/bin/sh
# Renders a file through the LV2 bundle with Debian's lv2apply (a command-line host that knows
# nothing of JUCE) and compares the result with quandrel-render at the same settings.
#
# lv2apply runs the plug-in one frame at a time and maps the file's four channels onto the four
# audio inputs (main pair, then sidechain pair); the renderer is told to use blocks of one frame
# too, so both drive the same processor through the same sequence of blocks and the outputs agree
# to the last bit. The renderer compensates the latency and lv2apply does not: the plug-in's
# output is compared from the reported latency on.
set -e
bundle="$1"
uri="$2"
render="$3"
latency=145
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"

# Two seconds of plucked strings in the main pair, a silent sidechain pair.
sox -q -n -r 48000 -b 32 -e floating-point "$workdir/main.wav" synth 2 pluck 220 pluck 330 gain -3
sox -q "$workdir/main.wav" -c 4 "$workdir/four.wav" remix 1 2 0 0

lv2apply -i "$workdir/four.wav" -o "$workdir/plugin.wav" -c ratio 2 -c compmix 40 -c attack 12 "$uri"
"$render" "$workdir/main.wav" --block 1 ratio=2 compmix=40 attack=12ms -o "$workdir/render.wav" > /dev/null

channels=$(soxi -c "$workdir/plugin.wav")
[ "$channels" = 2 ] || { echo "lv2apply wrote $channels channels"; exit 1; }

# The difference between the aligned outputs, and the rendered output's own level.
frames=$(( $(soxi -s "$workdir/main.wav") - latency ))
sox -q "$workdir/plugin.wav" -b 32 -e floating-point "$workdir/aligned.wav" trim ${latency}s ${frames}s
sox -q "$workdir/render.wav" -b 32 -e floating-point "$workdir/rendered.wav" trim 0s ${frames}s
sox -q -m -v 1 "$workdir/aligned.wav" -v -1 "$workdir/rendered.wav" "$workdir/difference.wav"
difference=$(sox "$workdir/difference.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
level=$(sox "$workdir/rendered.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
echo "lv2apply against quandrel-render: largest difference $difference (output peak $level)"

awk -v d="$difference" -v l="$level" 'BEGIN { exit !(l > 0.05 && d <= 1e-6) }' || {
    echo "lv2apply's output differs from the renderer's"; exit 1; }
echo "lv2apply rendered the file as quandrel-render does"
