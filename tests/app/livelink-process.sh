#!/usr/bin/env bash
# OVStudio started by a host application (ovlink-client --start ... which
# adds --livelink), from a program folder that also holds the test link:
# a host that names an unknown link, or ends the conversation before any
# model came, ends the hidden program it started (exit 0).
#   livelink-process.sh CLIENT OVSTUDIO TEST_LINK_DIR   (under run-under-xvfb)
set -euo pipefail
client=$(realpath "$1") program=$(realpath "$2") links=$(realpath "$3")
bin=$(dirname "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/OVStudio"
ln -s "$bin/libOVKernel.so" "$work/libOVKernel.so"
mkdir "$work/Plugins"
for p in "$bin"/Plugins/*.so; do ln -s "$p" "$work/Plugins/"; done
ln -s "$links/tl_link.so" "$work/Plugins/tl_link.so"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$client" --start "$work/OVStudio" -- initiate 'exec:negative:[setlink("Nope")]' wait:closed:10 \
  | tee "$work/out.txt"
grep -q '^program exit 0$' "$work/out.txt" || fail "unknown link"

"$client" --start "$work/OVStudio" -- initiate 'exec:positive:[setlink("Test")]' terminate | tee "$work/out.txt"
grep -q '^program exit 0$' "$work/out.txt" || fail "terminate before a model"
echo "host-started program checks passed"
