#!/bin/sh
# Runs the LV2 bundle in jalv (a host not built on JUCE) against a JACK server with the dummy
# driver, headless, and checks that it instantiates, runs and exits cleanly.
bundle="$1"
uri="$2"
workdir=$(mktemp -d)
trap 'kill $jack_pid 2>/dev/null; wait $jack_pid 2>/dev/null; rm -rf "$workdir"' EXIT

export JACK_DEFAULT_SERVER="quandrel-test-$$"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 > "$workdir/jackd.log" 2>&1 &
jack_pid=$!
sleep 2
kill -0 $jack_pid 2>/dev/null || { cat "$workdir/jackd.log"; echo "jackd did not start"; exit 1; }

sleep 4 | jalv -n quandrel "$uri" > "$workdir/jalv.log" 2>&1
status=$?
cat "$workdir/jalv.log"
if [ $status -ne 0 ]; then
    echo "jalv exited with status $status"
    exit 1
fi
grep -q "Block length" "$workdir/jalv.log" || grep -qi "sample rate" "$workdir/jalv.log" || {
    echo "jalv did not report running the plug-in"; exit 1; }
echo "jalv ran the plug-in"
