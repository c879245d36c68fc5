#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the desktop
# sees: the desktop file validates, the MIME database built from our entry
# knows project files by name and by content, the icons are PNG files, and
# every installed library finds libOVKernel.so inside the prefix.
#   check-install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

desktop=$prefix/share/applications/orvana-pro.desktop
[ -f "$desktop" ] || fail "no desktop file"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
grep -qx 'Exec=OVStudio %f' "$desktop" || fail "Exec line"
grep -qx 'MimeType=application/x-orvana-project;' "$desktop" || fail "MimeType line"

update-mime-database "$prefix/share/mime"
[ -f "$prefix/share/mime/application/x-orvana-project.xml" ] || fail "MIME type not in the database"
grep -q '^[0-9]*:application/x-orvana-project:\*\.ovp$' "$prefix/share/mime/globs2" || fail "glob *.ovp"

# Content detection against our database only.
work=$prefix/work
mkdir -p "$work"
printf '\x74\xc9\x3f\x8d\x10\x01rest of a project' >"$work/no-extension"
printf 'not a project' >"$work/other"
printf '\x00\x01\x02\xff' >"$work/binary.ovp"
detect() {
  XDG_DATA_DIRS=$prefix/share XDG_DATA_HOME=$prefix/none gio info -a standard::content-type "$1" \
    | sed -n 's/^ *standard::content-type: //p'
}
[ "$(detect "$work/no-extension")" = application/x-orvana-project ] || fail "magic: $(detect "$work/no-extension")"
[ "$(detect "$work/binary.ovp")" = application/x-orvana-project ] || fail "glob: $(detect "$work/binary.ovp")"
[ "$(detect "$work/other")" != application/x-orvana-project ] || fail "other file taken for a project"

for size in 48 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/orvana-pro.png
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "icon $icon"
done

program=$prefix/lib/orvana-pro
[ -f "$program/libOVKernel.so" ] || fail "no libOVKernel.so"
found=0
for lib in "$program"/Plugins/*.so "$program"/OVStudio; do
  [ -e "$lib" ] || continue
  found=$((found + 1))
  runpath=$(readelf -d "$lib" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p; s/.*(RPATH).*\[\(.*\)\]/\1/p')
  case "$runpath" in *"$build"*|*"$(cd "$build" && pwd)"*) fail "$lib keeps the build path: $runpath" ;; esac
  deps=$(ldd "$lib")
  ! grep -q 'not found' <<<"$deps" || fail "$lib: $(grep 'not found' <<<"$deps")"
  kernel=$(sed -n 's/.*libOVKernel\.so => \([^ ]*\) .*/\1/p' <<<"$deps")
  [ -n "$kernel" ] && [ "$(readlink -f "$kernel")" = "$(readlink -f "$program/libOVKernel.so")" ] \
    || fail "$lib does not find the installed kernel (${kernel:-none})"
done
[ "$found" -ge 3 ] || fail "expected the plug-ins in $program/Plugins"
if [ -e "$program/OVStudio" ]; then
  [ "$(readlink -f "$prefix/bin/OVStudio")" = "$(readlink -f "$program/OVStudio")" ] || fail "bin/OVStudio link"
  [ -f "$program/Help/OVmanual.htm" ] && [ -f "$program/Help/OVindex.htm" ] || fail "help pages beside the program"
fi
echo "install checks passed ($found libraries)"
