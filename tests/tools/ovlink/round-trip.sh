#!/usr/bin/env bash
# A host application (ovlink-client) starts the windowless program
# (ovlinkhost --livelink), names the test link and hands over a model; the
# program's script adds a planar layer and zaps it; the test link's report
# must hold the layer, the client the positive answer, and the program must
# exit 0. Then the same with a global map.
#   round-trip.sh CLIENT HOST LINK_DIR IMAGE.png
set -euo pipefail
client=$(realpath "$1") host=$(realpath "$2") links=$(realpath "$3") image=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
mkdir "$work/links"
ln -s "$links/tl_link.so" "$work/links/tl_link.so"
cp "$image" "$work/tiles.png"
export OV_TEST_LINK_REPORT=$work/report.txt
fail() { echo "FAIL: $*" >&2; cat "$work/report.txt" 2>/dev/null >&2 || true; exit 1; }

cat >"$work/layers.script" <<SCRIPT
wait-model
layer $work/tiles.png planar
zap
SCRIPT
"$client" --start "$host" --links "$work/links" --script "$work/layers.script" --answer no -- \
  initiate 'exec:positive:[setlink("Test")]' 'send:[texturize("grid:4")]' wait:positive:30 wait:closed:5 \
  | tee "$work/client.txt"
grep -q '^program exit 0$' "$work/client.txt" || fail "program exit"
# name|texFile|alphaInTexture|alphaFile|uvFaces|affected|opacity|tileU|tileV
grep -q "^layer|[^|]*|$work/tiles.png|[01]||32|32|1.000|[01]|[01]$" "$work/report.txt" || fail "layer record"
[ "$(grep -c '^layer|' "$work/report.txt")" = 1 ] || fail "one layer expected"

: >"$work/report.txt"
cat >"$work/map.script" <<SCRIPT
wait-model
layer $work/tiles.png
output map
map $work/map.bmp 64 64
zap
SCRIPT
"$client" --start "$host" --links "$work/links" --script "$work/map.script" --answer no -- \
  initiate 'exec:positive:[setlink("Test")]' 'send:[texturize("grid:2")]' wait:positive:30 \
  | tee "$work/client.txt"
grep -q '^program exit 0$' "$work/client.txt" || fail "program exit (map)"
grep -qx "map|$work/map.bmp" "$work/report.txt" || fail "map record"
[ -s "$work/map.bmp" ] || fail "no map file"

# A host that names an unknown link ends the program it started.
"$client" --start "$host" --links "$work/links" -- \
  initiate 'exec:negative:[setlink("Nope")]' wait:closed:5 | tee "$work/client.txt"
grep -q '^program exit 0$' "$work/client.txt" || fail "program exit (unknown link)"
echo "round trips passed"
