#!/usr/bin/env bash
# Installs the program into a temporary DESTDIR as a package would, runs the
# installed program from there, and checks that its window module, the
# desktop entry, the icons, the site file's type, the demo site, the
# copyright file and the metadata are in place and valid, and that the
# Debian package holds that tree.
#   install_test.sh BUILD_FOLDER SOURCE_FOLDER MIME_TYPE_OF
# MIME_TYPE_OF prints the type Qt's database gives each file named.
set -euo pipefail
build=$1
source=$2
mime_type_of=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" --prefix /usr > "$work/install.log"
prefix="$work/root/usr"
id=example.quillmark.Quillmark

fail() { echo "install test: $*" >&2; exit 1; }

for file in bin/quillmark \
            share/quillmark/templates/page.html share/quillmark/help/quillmark.html \
            share/quillmark/examples/demo/demo.xml \
            share/quillmark/examples/demo/assets/style/bakery.css \
            share/quillmark/examples/demo/assets/images/loaf.svg \
            share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
            share/mime/packages/$id.xml share/doc/quillmark/copyright \
            share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/256x256/apps/$id.png; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ ! -e "$prefix/bin/templates" ] || fail "the templates went beside the program"
grep -qx 'Exec=quillmark %f' "$prefix/share/applications/$id.desktop" || fail "Exec line"

# Each icon is installed once, in the icon theme.
for icon in $id.svg $id.png; do
  copies=$(find "$work/root" -name "$icon" | wc -l)
  [ "$copies" -eq 1 ] || fail "$icon is installed $copies times: $(find "$work/root" -name "$icon")"
done

# The copyright file in the machine-readable format: every file under one
# licence, whose text follows.
copyright="$prefix/share/doc/quillmark/copyright"
head -n 1 "$copyright" \
  | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "copyright: no Format line first"
grep -qx 'Files: \*' "$copyright" || fail "copyright: no Files: * paragraph"
grep -qx 'Copyright: [0-9]* The Quillmark developers' "$copyright" || fail "copyright: no Copyright line"
[ "$(grep -cx 'License: LicenseRef-proprietary' "$copyright")" -eq 2 ] \
  || fail "copyright: the licence is not named and given"
grep -q '^ All rights reserved' "$copyright" || fail "copyright: no licence text"

"$prefix/bin/quillmark" --version | grep -q '^Quillmark ' || fail "--version"

# The window module is installed once, in quillmark/ in the library folder,
# and the installed program finds it there: without a display the window
# ends in Qt's message that no platform could be started, which only the
# module's libraries give, and not in the program's own message that the
# module cannot be loaded.
modules=$(cd "$prefix" && find . -name quillmark-window.so)
[ "$(echo "$modules" | grep -c .)" -eq 1 ] || fail "the window module is installed as: $modules"
[[ "$modules" == ./lib*/quillmark/quillmark-window.so ]] || fail "the window module is at $modules"
window=$( (ulimit -c 0; env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 60 \
             "$prefix/bin/quillmark" 2>&1 > /dev/null) || true)
[[ "$window" != *"cannot load the window"* ]] || fail "the window module: $window"
[[ "$window" == *"Qt platform plugin"* ]] || fail "the window did not start: $window"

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

# The installed demo site generates with the installed program, its
# pictures and style sheet taken along.
"$prefix/bin/quillmark" --generate "$prefix/share/quillmark/examples/demo/demo.xml" \
  --output "$work/demo" > "$work/demo.txt" || fail "demo: $(cat "$work/demo.txt")"
grep -q '^Wrote [0-9]* pages, 0 unchanged, 0 removed, to ' "$work/demo.txt" \
  || fail "demo summary: $(cat "$work/demo.txt")"
[ -n "$(find "$work/demo" -name bakery.css)" ] || fail "the demo's style sheet was not copied"
[ -n "$(find "$work/demo" -name loaf.svg)" ] || fail "the demo's picture was not copied"

# The desktop entry claims the site file's own type and no other. Looked up
# in a type database made from the installed one, a site file is of that
# type, with or without an XML declaration, and other XML files are not.
grep -qx 'MimeType=application/x-quillmark-site;' "$prefix/share/applications/$id.desktop" \
  || fail "the desktop entry does not claim application/x-quillmark-site alone"
command -v update-mime-database > /dev/null || fail "update-mime-database is missing (shared-mime-info)"
command -v gio > /dev/null || fail "gio is missing (libglib2.0-bin)"
types="$work/types/share"
mkdir -p "$types/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$prefix/share/mime/packages/$id.xml" \
   "$types/mime/packages/"
update-mime-database "$types/mime" > "$work/mime.log" 2>&1 || fail "update-mime-database: $(cat "$work/mime.log")"
mkdir "$work/files"
printf '<quillmark><site/></quillmark>\n' > "$work/files/bare.xml"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<quillmark\n  ><site/></quillmark>\n' > "$work/files/declared.xml"
printf '<other/>\n' > "$work/files/plain.xml"
printf '<?xml version="1.0"?>\n<page title="quillmark"/>\n' > "$work/files/declared-plain.xml"
cp "$prefix/share/quillmark/examples/demo/demo.xml" "$work/files/demo.xml"
expect_type() {  # FILE TYPE
  local qt gio
  qt=$(XDG_DATA_HOME="$work/none" XDG_DATA_DIRS="$types" "$mime_type_of" "$work/files/$1")
  gio=$(XDG_DATA_HOME="$work/none" XDG_DATA_DIRS="$types" gio info -a standard::content-type \
          "$work/files/$1" | sed -n 's/^ *standard::content-type: //p')
  [ "$qt" = "$2" ] || fail "$1 is $qt to Qt, not $2"
  [ "$gio" = "$2" ] || fail "$1 is $gio to GLib, not $2"
}
for file in bare.xml declared.xml demo.xml; do expect_type $file application/x-quillmark-site; done
for file in plain.xml declared-plain.xml; do expect_type $file application/xml; done

# The Debian package holds exactly the installed tree, copyright file and
# icons included.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" > "$work/cpack.log" 2>&1 \
  || fail "cpack: $(tail -5 "$work/cpack.log")"
dpkg-deb -c "$work"/deb/quillmark_*.deb | awk '$1 !~ /^d/ { print $6 }' | sort > "$work/packed.txt"
(cd "$work/root" && find . ! -type d | sort) > "$work/installed.txt"
diff "$work/installed.txt" "$work/packed.txt" > "$work/packed.diff" \
  || fail "the package is not the installed tree: $(cat "$work/packed.diff")"

if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$prefix/share/applications/$id.desktop"
fi
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" > "$work/appstream.log" \
    || fail "appstreamcli: $(cat "$work/appstream.log")"
fi
echo "install test: passed"
