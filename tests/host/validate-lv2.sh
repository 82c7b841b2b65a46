#!/bin/sh
# Validates the LV2 bundle's Turtle files with lv2_validate (every error and warning fails) and
# checks that the manifest names an absolute plug-in URI.
set -e
bundle="$1"
[ -f "$bundle/manifest.ttl" ] || { echo "no manifest in $bundle"; exit 1; }
grep -q '^<https://' "$bundle/manifest.ttl" || { echo "manifest has no absolute plug-in URI"; exit 1; }

output=$(lv2_validate "$bundle"/*.ttl 2>&1 || true)
echo "$output"
echo "$output" | grep -q "checked" || { echo "lv2_validate did not run"; exit 1; }
if echo "$output" | grep -Eq "^(error|warning):"; then
    echo "lv2_validate found problems"
    exit 1
fi
echo "lv2_validate passed"
