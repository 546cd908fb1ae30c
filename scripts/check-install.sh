#!/usr/bin/env bash
# The installed suite and its Debian package as a new user gets them: an
# install into a temporary prefix (moved after installing, so nothing may point
# back into the build) whose programs start with an empty environment, then the
# .deb made by CPack: its files (programs, manual pages, library, menu
# entries, icons, README, records description, a changelog naming every
# program), its computed dependencies, its programs run
# from the unpacked package, its menu entries and lintian's verdict.
# Usage: scripts/check-install.sh [build folder]   (default: $BUILD_DIR or build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-${BUILD_DIR:-build}}" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

# Every desktop program has a menu entry in gui/programs; boardsim has none.
desktop_programs=()
for entry in gui/programs/*.desktop; do desktop_programs+=("$(basename "$entry" .desktop)"); done

# The answers that need no window system, with no LD_LIBRARY_PATH, no display
# and no XDG folders: the programs must find libtolvex by themselves.
check_programs() {
  local bin="$1"
  env -i "$bin/trimin" --version | grep -qx 'Trimin [0-9][0-9.]*' || fail "$bin/trimin --version"
  env -i "$bin/trimin" --help | grep -q '^Usage: trimin' || fail "$bin/trimin --help"
  env -i "$bin/boardsim" --help | grep -q '^usage: boardsim' || fail "$bin/boardsim --help"
  env -i "$bin/kelm-records" --help | grep -q '^Usage: kelm-records' || fail "$bin/kelm-records --help"
  for program in "${desktop_programs[@]}"; do
    env -i "$bin/$program" --version >/dev/null || fail "$bin/$program --version"
  done
}

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
check_programs "$work/moved/bin"
echo "check-install: the installed programs start from a moved prefix"

(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls -t "$build"/*.deb | head -n 1)
contents=$(dpkg-deb -c "$deb" | awk '{s = $6; for (i = 7; i <= NF; i++) s = s " " $i; print s}')
has() { grep -qE "$1" <<<"$contents" || fail "$(basename "$deb") lacks $1"; }
soname=$(readelf -d "$build/emulator/libtolvex.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ "$soname" =~ ^libtolvex\.so\.[0-9]+$ ]] || fail "libtolvex has no versioned soname ($soname)"
has "^\./usr/bin/boardsim$"
has "^\./usr/share/man/man1/boardsim\.1\.gz$"
has "^\./usr/bin/kelm-records$"
has "^\./usr/share/man/man1/kelm-records\.1\.gz$"
has "^\./usr/share/man/man5/zov73er-bench\.ini\.5\.gz$"
has "^\./usr/share/doc/kelm-calibration/README\.md$"
has "^\./usr/share/doc/kelm-calibration/records\.md$"
has "^\./usr/share/doc/kelm-calibration/records-database\.md$"
has "^\./usr/lib/(.+/)?${soname//./\\.} -> ${soname//./\\.}\.[0-9.]+$"
has "^\./usr/lib/(.+/)?${soname//./\\.}\.[0-9.]+$"
for program in "${desktop_programs[@]}"; do
  has "^\./usr/bin/$program$"
  has "^\./usr/share/man/man1/$program\.1\.gz$"
  has "^\./usr/share/applications/$program\.desktop$"
  has "^\./usr/share/icons/hicolor/scalable/apps/$program\.svg$"
done
! grep -qE '(libtolvex\.so$|/include/|/tests?/)' <<<"$contents" || fail "the package holds build-only files"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libqt6core6 libqt6widgets6 libinih1 libsqlite3-0; do
  grep -qE "(^|, )${package//+/\\+} \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
grep -qE "(^|, )qt6-qpa-plugins(,|$)" <<<"$depends" || fail "Depends lacks the Qt platform plugins"
! grep -q tolvex <<<"$depends" || fail "Depends names the package's own library: $depends"

dpkg-deb -x "$deb" "$work/unpacked"
# The changelog names every program the package holds.
changelog=$(gzip -dc "$work/unpacked/usr/share/doc/kelm-calibration/changelog.gz")
for program in boardsim "${desktop_programs[@]}"; do
  grep -q "^  \* $program:" <<<"$changelog" || fail "the changelog does not name $program"
done
check_programs "$work/unpacked/usr/bin"
for entry in "$work"/unpacked/usr/share/applications/*.desktop; do desktop-file-validate "$entry"; done

# Errors fail the check; warnings are shown.
verdict=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || verdict=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$verdict" -eq 0 ] || fail "lintian reports errors on $(basename "$deb")"
echo "check-install: $(basename "$deb") holds the suite; Depends: $depends"
