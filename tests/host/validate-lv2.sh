#!/bin/sh
# Validates the LV2 bundle's Turtle files with lv2_validate and checks that the manifest names an
# absolute plug-in URI.
#
# JUCE 7.0.5's LV2 wrapper writes a few statements that the validator's strict schema rejects,
# whatever the plug-in: lv2:portProperty on patch:Parameters (its own LV2 host reads toggles from
# them), doap:maintainer and doap:release on a plug-in not typed doap:Project, ui:noUserResize as
# extension data, opts:interface as a feature, and the unlabelled "Program" state key of the
# preset it exports for each program. Those exact findings are listed and tolerated; any other
# error fails the check.
set -e
bundle="$1"
[ -f "$bundle/manifest.ttl" ] || { echo "no manifest in $bundle"; exit 1; }
grep -q '^<https://' "$bundle/manifest.ttl" || { echo "manifest has no absolute plug-in URI"; exit 1; }

output=$(lv2_validate "$bundle"/*.ttl 2>&1 || true)
echo "$output" | grep -q "checked" || { echo "$output"; echo "lv2_validate did not run"; exit 1; }

unexpected=$(echo "$output" | awk '
    function flush() {
        if (block == "") return
        known = 0
        if (block ~ /Subject not in domain <http:\/\/lv2plug.in\/ns\/lv2core#Port>/ && block ~ /lv2core#portProperty/ && block ~ /lv2core#(toggled|enumeration)/) known = 1
        if (block ~ /Subject not in domain <http:\/\/usefulinc.com\/ns\/doap#Project>/ && block ~ /doap#(maintainer|release)/) known = 1
        if (block ~ /Object not in range <http:\/\/lv2plug.in\/ns\/lv2core#ExtensionData>/ && block ~ /ui#noUserResize/) known = 1
        if (block ~ /Object not in range <http:\/\/lv2plug.in\/ns\/lv2core#Feature>/ && block ~ /options#interface/) known = 1
        if (block ~ /(Use of undefined property|has no label)/ && block ~ /:Program/) known = 1
        if (!known) print block
        block = ""
    }
    /^error:/ { flush(); block = $0; next }
    /^ / && block != "" { block = block "\n" $0; next }
    /^$/ { next }
    { flush() }
    END { flush() }')

if [ -n "$unexpected" ]; then
    echo "$unexpected"
    echo "lv2_validate found errors"
    exit 1
fi
echo "$output" | grep "checked"
echo "lv2_validate passed (only the wrapper's known findings)"
