#!/usr/bin/env bash
# The Debian package, made by cpack from the build tree as `make deb` makes it (the programs
# already built; cpack builds nothing), unpacked with dpkg-deb into a folder of the test's: what
# it holds and needs, what lintian says of it, and a run of its lodrepack-cli, which must find the
# package's own unpacker.
#   deb_package_test.sh BUILD_DIR BIN_DIR VERSION
# Skipped (77) without cpack, dpkg-deb, what the package's dependency list is found with
# (dpkg-shlibdeps, file), what its changelog is read with (dpkg-parsechangelog), lintian, or what
# the desktop's files are checked with (desktop-file-validate, update-mime-database).
set -uo pipefail
build=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
version=$3
for tool in cpack dpkg-deb dpkg-shlibdeps file dpkg-parsechangelog lintian desktop-file-validate \
  update-mime-database; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: no $tool here (make deps installs it)"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.out" 2>&1; then
  cat "$work/cpack.out"
  echo "FAILED: cpack made no package"
  exit 1
fi
deb=$(echo "$work/package/lodrepack_${version}_"*.deb)
[ -f "$deb" ] || { ls "$work/package"; echo "FAILED: no lodrepack_${version}_*.deb"; exit 1; }

# The control fields: the name, the project's version, the libraries it needs.
field() { dpkg-deb -f "$deb" "$1"; }
check "the package is lodrepack" test "$(field Package)" = lodrepack
check "of the project's version" test "$(field Version)" = "$version"
depends=$(field Depends)
# The libraries, Qt's translations and the C library's messages (the user's language).
for package in libqt6widgets6 zlib1g libdeflate0 qt6-translations-l10n libc-l10n; do
  check "it depends on $package ($depends)" grep -qE "(^|, )$package( |,|$)" <<<"$depends"
done

# Debian's own checks: no error and no warning (informational lines may stay).
lintian "$deb" >"$work/lintian" 2>&1
check "lintian finds no error and no warning" eval "! grep -qE '^[EW]: ' \"$work/lintian\""
grep -E '^[EW]: ' "$work/lintian"

root=$work/root
dpkg-deb -x "$deb" "$root"
check "bin/lodrepack leads to the window" test "$(readlink "$root/usr/bin/lodrepack")" = ../lib/lodrepack/lodrepack -a -x "$root/usr/bin/lodrepack"
check "bin/lodrepack-cli leads to the console" test -x "$root/usr/bin/lodrepack-cli"
check "the unpacker stands beside them" test -x "$root/usr/lib/lodrepack/extract.dll"
check "bin holds the two programs alone" test "$(listing "$root/usr/bin")" = "lodrepack lodrepack-cli "
desktop=$root/usr/share/applications/lodrepack.desktop
desktop-file-validate "$desktop" >"$work/desktop" 2>&1
check "the desktop entry is valid" test "$?" = 0
check "with not even a hint" test ! -s "$work/desktop"
cat "$work/desktop"
for line in 'Name=LOD Repack' 'Exec=lodrepack %f' 'Icon=lodrepack' 'Categories=Utility;Archiving;' \
  'MimeType=application/x-lod-archive;'; do
  check "the desktop entry says $line" grep -qxF "$line" "$desktop"
done
# The type of .lod files, as the desktop's database takes it in: a glob for any case.
mkdir -p "$work/mime/packages"
cp "$root/usr/share/mime/packages/lodrepack.xml" "$work/mime/packages/"
check "the type of .lod files is taken in" update-mime-database "$work/mime"
check "for names ending with .lod in any case" \
  grep -qx '[0-9]*:application/x-lod-archive:\*\.lod' "$work/mime/globs2"
for size in 16 32 48; do
  icon=$root/usr/share/icons/hicolor/${size}x$size/apps/lodrepack.png
  check "a $size-pixel PNG icon" eval "file -b \"$icon\" | grep -q '^PNG image data, $size x $size'"
done

# What Debian asks of every package: the terms it comes under, in the machine-readable form, and
# the changelog of a native package, whose latest entry is this version.
doc=$root/usr/share/doc/lodrepack
check "a machine-readable copyright file" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check "that names the upstream" grep -qx 'Upstream-Name: lodrepack' "$doc/copyright"
gzip -dc "$doc/changelog.gz" >"$work/changelog" 2>/dev/null
check "a changelog.gz" test -s "$work/changelog"
check "whose latest entry is $version" \
  test "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>/dev/null)" = "$version"
# And the user's guide beside them: the README of the tree the package was made from.
check "the user's guide, README.md.gz, is this tree's README" \
  eval "gzip -dc \"$doc/README.md.gz\" 2>/dev/null | cmp -s - \"$(dirname "$0")/../README.md\""

# A manual page for each program in bin/, naming every option its --help names.
options() { # the options a help text names: -x and --word, after a space, a bracket or a bar
  LC_ALL=C grep -oE -- '(^|[][ |])--?[a-z][a-z-]*' | sed 's/^[][ |]//' | sort -u
}
for program in lodrepack lodrepack-cli; do
  page=$root/usr/share/man/man1/$program.1.gz
  check "a manual page for $program" test -f "$page"
  gzip -dc "$page" 2>/dev/null | sed 's/\\-/-/g' >"$work/page"
  for option in $(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" --help | options); do
    check "$program's manual page names $option" \
      grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" "$work/page"
  done
done

# The installed programs say the version (the window without a display).
check "the installed lodrepack-cli says the version" \
  test "$("$root/usr/bin/lodrepack-cli" --version)" = "lodrepack-cli $version"
check "the installed window says the version" \
  test "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/lodrepack" --version)" = "lodrepack $version"

# A run of the installed console, started through bin/ with a PATH that holds no extract.dll,
# answering on stdin: it finds the unpacker beside its real self and writes the lod.lod that the
# build tree's programs write.
mkdir -p "$work/game" "$work/built" "$work/empty"
"$bin/lodrepack-demo" --profile demo "$work/game/sprites.lod" >/dev/null
cp "$work/game/sprites.lod" "$work/built/"
installed_run() { # installed_run FOLDER: the installed console on FOLDER/sprites.lod, answering y
  (cd "$1" && printf 'y\n' | PATH="$work/empty" "$root/usr/bin/lodrepack-cli" sprites.lod) \
    >"$work/out" 2>"$work/err"
}
installed_run "$work/game"
status=$?
check "the installed run finishes" test "$status" = 0
check "and ends with Конец" grep -q '^Конец: ' "$work/out"
check "lod.lod appears beside the archive" test "$(listing "$work/game")" = "lod.lod sprites.lod "
(cd "$work/built" && "$bin/lodrepack-cli" --yes sprites.lod) >/dev/null 2>&1
check "the same lod.lod as the build tree's" cmp -s "$work/game/lod.lod" "$work/built/lod.lod"
[ "$status" = 0 ] || cat "$work/out" "$work/err"

# Without the package's unpacker the same run is refused before it asks anything: it was that one
# it used.
rm "$root/usr/lib/lodrepack/extract.dll" "$work/game/lod.lod"
installed_run "$work/game"
check "without the package's unpacker the run fails" test "$?" = 1
check "saying it found no extract.dll" grep -q '^Ошибка: Не удалось запустить программу «extract.dll»: её нет' "$work/err"

summary
