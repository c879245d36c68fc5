#!/usr/bin/env bash
# The Blender round trip: Blender (headless) sends a cube through the add-on
# to the windowless program and checks what comes back.
#   blender-roundtrip.sh REPO OVLINKHOST
# Without blender the test is skipped (exit 77), or fails when
# OV_REQUIRE_LIVELINK_CLIENTS=1 (the test command sets it).
set -euo pipefail
repo=$(realpath "$1") host=$(realpath "$2")
if ! command -v blender >/dev/null 2>&1; then
  if [ "${OV_REQUIRE_LIVELINK_CLIENTS:-0}" = 1 ]; then
    echo "FAIL: blender is not installed (scripts/install-deps installs it)" >&2
    exit 1
  fi
  echo "SKIPPED: blender is not installed; the Blender round trip needs Debian's blender"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Private runtime, temporary and home folders: parallel runs never meet.
export XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp HOME=$work/home
mkdir -m 0700 "$XDG_RUNTIME_DIR" "$TMPDIR" "$HOME"
export ORVANA_LINK_TIMEOUT=60
# The add-on is imported from the source tree: leave no bytecode there.
export PYTHONDONTWRITEBYTECODE=1
timeout 180 blender -b --factory-startup --python-exit-code 1 \
  --python "$repo/tests/livelink/blender_roundtrip.py" -- "$repo" "$host" "$work"
