#!/bin/sh
# Installs the Debian package given as $1 with apt, checks that the LV2 host tools find the
# plug-in and that the renderer runs, then removes the package and checks that nothing of it is
# left. Needs root (or sudo); CI runs it on a machine where the package is not installed.
set -e
package="$1"
uri="https://quandrel.org/plugins/quandrel"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

case "$package" in /*) ;; *) package="./$package" ;; esac
$SUDO apt-get install -y -qq "$package" >/dev/null

files=$(dpkg -L quandrel | while read -r f; do [ -f "$f" ] && echo "$f"; done)
LV2_PATH=/usr/lib/lv2 lv2ls | grep -qx "$uri" || { echo "lv2ls does not list $uri"; exit 1; }
/usr/bin/quandrel-render --version
[ -x /usr/bin/quandrel ] && [ -d /usr/lib/vst3/Quandrel.vst3 ]
man -w quandrel quandrel-render >/dev/null

$SUDO apt-get remove -y -qq quandrel >/dev/null
if dpkg-query -W -f='${Status}\n' quandrel 2>/dev/null | grep -q "ok installed\|config-files"; then
    echo "quandrel is still known to dpkg after removal"
    exit 1
fi
left=""
for f in $files; do [ -e "$f" ] && left="$left $f"; done
for d in /usr/lib/lv2/Quandrel.lv2 /usr/lib/vst3/Quandrel.vst3 /usr/share/doc/quandrel; do
    [ -e "$d" ] && left="$left $d"
done
if [ -n "$left" ]; then
    echo "left behind after removal:$left"
    exit 1
fi
echo "package: installed, lv2ls lists $uri, quandrel-render runs, removed without a trace"
