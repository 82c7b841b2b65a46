#!/bin/sh
# Installs the build into a temporary prefix, checks that everything lands where hosts and
# shells look, runs the installed renderer, and points the host tests at the installed bundles.
set -e
build="$1"
host_tests="$2"
host_scripts="$3"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > "$prefix/install.log"

for file in bin/quandrel bin/quandrel-render share/man/man1/quandrel-render.1.gz \
            share/man/man1/quandrel.1.gz share/doc/quandrel/copyright \
            lib/vst3/Quandrel.vst3/Contents/x86_64-linux/Quandrel.so \
            lib/lv2/Quandrel.lv2/manifest.ttl; do
    [ -e "$prefix/$file" ] || { echo "the install lacks $file"; cat "$prefix/install.log"; exit 1; }
done
[ -x "$prefix/bin/quandrel-render" ] && [ -x "$prefix/bin/quandrel" ] || {
    echo "installed programs are not executable"; exit 1; }

"$prefix/bin/quandrel-render" --version
(cd "$prefix" && ./bin/quandrel-render -q --settle 0 -o installed.wav)
[ -s "$prefix/installed.wav" ] || { echo "the installed renderer wrote nothing"; exit 1; }

QUANDREL_VST3_PATH="$prefix/lib/vst3/Quandrel.vst3" \
QUANDREL_LV2_PATH="$prefix/lib/lv2/Quandrel.lv2" \
    "$host_tests" --gtest_brief=1
sh "$host_scripts/validate-lv2.sh" "$prefix/lib/lv2/Quandrel.lv2"
echo "installed bundles load"
