#!/usr/bin/env bash
# Installs the build into a temporary prefix with `cmake --install` and checks the
# installed tree as a desktop reads it: the menu entry, the software-centre description,
# the icons and the manual page. Usage: installed-tree.sh BUILD_DIR
set -euo pipefail
build=$1
id=app.pelmora.Pelmora

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export LC_ALL=C

cmake --install "$build" --prefix "$prefix" >/dev/null

app=$prefix/bin/pelmora
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
icons=$prefix/share/icons/hicolor
manpage=$prefix/share/man/man1/pelmora.1.gz

[ -x "$app" ] || fail "no executable bin/pelmora"
[ "$("$app" --version)" = "Pelmora 1.0.0" ] || fail "the installed program's --version"

# The menu entry: valid, and naming the program, the icon and the files it opens.
[ -f "$desktop" ] || fail "no $id.desktop"
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
for line in "Name=Pelmora" "Exec=pelmora %f" "Icon=$id" "Categories=AudioVideo;Audio;Midi;Sequencer;" "MimeType=application/json;"; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry has no line \"$line\""
done
grep -q '^Comment=.' "$desktop" || fail "the desktop entry has no comment"

# The description: valid, launching that entry, with a captioned screenshot and the release.
[ -f "$metainfo" ] || fail "no $id.metainfo.xml"
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
grep -qF "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo does not launch $id.desktop"
grep -q "<caption>..*</caption>" "$metainfo" || fail "the screenshot has no caption"
grep -qF '<release version="1.0.0"' "$metainfo" || fail "the metainfo has no release 1.0.0"

# The icons: PNGs of their sizes, drawn rather than empty, and the SVG.
png_size() { # width x height from the PNG header
    local bytes
    bytes=($(od -An -tu1 -j16 -N8 "$1"))
    echo "$(( (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3] ))x$(( (bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7] ))"
}
for size in 48 128 256; do
    png=$icons/${size}x${size}/apps/$id.png
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "the ${size}x${size} icon is no PNG"
    [ "$(png_size "$png")" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $(png_size "$png")"
    [ "$(stat -c %s "$png")" -gt 300 ] || fail "the ${size}x${size} icon is nearly empty"
done
svg=$icons/scalable/apps/$id.svg
grep -q '<svg ' "$svg" || fail "no SVG icon"
[ "$(grep -c '<rect \|<ellipse \|<line ' "$svg")" -eq 6 ] || fail "the SVG icon does not hold the six shapes"

# The manual page: renders without a warning, and names every option of --help.
warnings=$(man --warnings -l "$manpage" 2>&1 >/dev/null) || fail "man -l failed: $warnings"
[ -z "$warnings" ] || fail "man -l warns: $warnings"
page=$(MANWIDTH=80 man -l "$manpage")
# Here-strings, not pipes: under pipefail, `cmd | grep -q` fails whenever grep has its
# match and leaves before cmd has written the rest (SIGPIPE).
grep -q "pelmora - invent" <<<"$page" || fail "the manual page has no NAME line; man gave: $(head -c 300 <<<"$page")"
for option in $("$app" --help | grep -oE -- '(^| )--?[a-z][a-z-]*' | tr -d ' '); do
    grep -qF -- "$option" <<<"$page" || fail "the manual page does not describe $option"
done

# The plugin bundles, where hosts look for them.
vst3=$prefix/lib/vst3/Pelmora.vst3/Contents/$(uname -m)-linux/Pelmora.so
lv2=$prefix/lib/lv2/Pelmora.lv2
[ -f "$vst3" ] || fail "no VST3 bundle with its binary in lib/vst3"
grep -qw GetPluginFactory <<<"$(nm -D --defined-only "$vst3")" || fail "the VST3 binary has no plugin factory"
for file in manifest.ttl dsp.ttl; do
    [ -f "$lv2/$file" ] || fail "the LV2 bundle has no $file"
done
grep -qF '<https://pelmora.app/plugins/pelmora>' "$lv2/manifest.ttl" || fail "the LV2 manifest does not name the plugin's URI"
binary=$(sed -n 's/.*lv2:binary <\([^>]*\)>.*/\1/p' "$lv2/manifest.ttl" | head -n 1)
[ -n "$binary" ] && [ -f "$lv2/$binary" ] || fail "the LV2 manifest's binary \"$binary\" is not in the bundle"
grep -qw lv2_descriptor <<<"$(nm -D --defined-only "$lv2/$binary")" || fail "the LV2 binary has no descriptor"

echo "installed tree in order: $(cd "$prefix" && find . -type f | wc -l) files"
