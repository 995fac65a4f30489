#!/usr/bin/env bash
# Installs the program into a temporary DESTDIR as a package would, runs the
# installed program from there, and checks that the desktop entry, the icons
# and the metadata are in place and valid.
#   install_test.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" --prefix /usr > "$work/install.log"
prefix="$work/root/usr"
id=example.quillmark.Quillmark

fail() { echo "install test: $*" >&2; exit 1; }

for file in bin/quillmark \
            share/quillmark/templates/page.html share/quillmark/help/quillmark.html \
            share/quillmark/icons/$id.svg \
            share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
            share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/256x256/apps/$id.png; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ ! -e "$prefix/bin/templates" ] || fail "the templates went beside the program"
grep -qx 'Exec=quillmark %f' "$prefix/share/applications/$id.desktop" || fail "Exec line"

"$prefix/bin/quillmark" --version | grep -q '^Quillmark ' || fail "--version"

# A site with an empty template takes the default one, which the installed
# program finds in ../share/quillmark.
cat > "$work/site.xml" <<'SITE'
<quillmark><config><template></template></config><site><folder id='site' homepage='p'><page id='p' title='Installed'/></folder></site></quillmark>
SITE
"$prefix/bin/quillmark" --generate "$work/site.xml" --output "$work/out" > "$work/out.txt" \
  || fail "--generate: $(cat "$work/out.txt")"
grep -q '^Wrote 1 page, 0 unchanged, 0 removed, to ' "$work/out.txt" || fail "summary: $(cat "$work/out.txt")"
grep -q '<title>Installed' "$work/out/site/p.html" || fail "the default template was not found"
cmp -s <(head -c 15 "$work/out/site/p.html") <(head -c 15 "$source/templates/page.html") \
  || fail "the page is not made from the installed template"

if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$prefix/share/applications/$id.desktop"
fi
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" > "$work/appstream.log" \
    || fail "appstreamcli: $(cat "$work/appstream.log")"
fi
echo "install test: passed"
