#!/usr/bin/env bash
# Builds the Debian package from a finished build tree, unpacks it into a
# throw-away root, runs the programs from there, and checks it as Debian's
# tools see it: the name, Depends, the files, hardened and stripped
# programs (also as `cmake --install` installs them), the desktop entry, manual pages that know every option of
# --help, and no lintian error. Everything is removed at the end.
#
# Usage: PackageTest.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

programs=(kestrel kestrel-cli kestrel-routersim)

# The package, built into the throw-away folder.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb="$work/out/kestrel_1.01_amd64.deb"
[ -f "$deb" ] || { ls "$work/out" >&2; fail "no kestrel_1.01_amd64.deb"; exit 1; }

# Depends, as dpkg-shlibdeps found them, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 fonts-ipafont-gothic; do
  grep -Eq "(^|, )$library( \(|,|$)" <<<"$depends" || fail "Depends lacks $library"
done

# Installed into a root of its own, nothing outside it touched.
root="$work/root"
dpkg -x "$deb" "$root"
expected=(
  usr/share/applications/kestrel.desktop
  usr/share/icons/hicolor/scalable/apps/kestrel.svg
  usr/share/doc/kestrel/copyright
  usr/share/doc/kestrel/changelog.gz
)
for size in 16 24 32 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/kestrel.png")
done
for program in "${programs[@]}"; do
  expected+=("usr/bin/$program" "usr/share/man/man1/$program.1.gz")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "missing /$file"
done
unexpected=$(cd "$root" && find . -type f | sed 's|^\./||' | sort |
  grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"

# The programs run from the package.
version=$("$root/usr/bin/kestrel-cli" --version) || fail "kestrel-cli --version failed"
[ "$version" = "Kestrel Version 1.01" ] || fail "kestrel-cli --version said: $version"
version=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/kestrel" --version) ||
  fail "kestrel --version failed"
[ "$version" = "Kestrel Version 1.01" ] || fail "kestrel --version said: $version"
"$root/usr/bin/kestrel-routersim" --help >/dev/null || fail "kestrel-routersim --help failed"

# Hardened and stripped: full RELRO with immediate binding, a stack
# protector, fortified calls, position-independent, no symbols or debug
# information left.
for program in "${programs[@]}"; do
  binary="$root/usr/bin/$program"
  headers=$(readelf -lW "$binary")
  dynamic=$(readelf -dW "$binary")
  symbols=$(readelf --dyn-syms -W "$binary")
  sections=$(readelf -SW "$binary")
  grep -q GNU_RELRO <<<"$headers" || fail "$program: no RELRO"
  grep -Eq 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || fail "$program: not bound now"
  grep -q 'DYN (Position-Independent Executable' < <(readelf -hW "$binary") ||
    fail "$program: not position-independent"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program: no stack protector"
  grep -Eq '__[a-z_]+_chk(@|$| )' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
    fail "$program: no fortified calls"
  grep -Eq '\.debug_|\.symtab' <<<"$sections" && fail "$program: not stripped"
done

# `cmake --install` strips what it installs as well.
cmake --install "$build" --prefix "$work/install" >/dev/null
for program in "${programs[@]}"; do
  grep -Eq '\.debug_|\.symtab' <<<"$(readelf -SW "$work/install/bin/$program")" &&
    fail "$program: not stripped by cmake --install"
done

# The desktop entry, without errors, warnings or hints.
validation=$(desktop-file-validate "$root/usr/share/applications/kestrel.desktop" 2>&1) ||
  fail "desktop-file-validate failed"
[ -z "$validation" ] || fail "desktop-file-validate: $validation"

# Manual pages: no groff warnings, and every option of --help, and nothing
# else, in the page.
options() { grep -oE -- '--[a-z][a-z0-9-]*' | sort -u; }
for program in "${programs[@]}"; do
  page="$root/usr/share/man/man1/$program.1.gz"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || fail "man $program failed"
  [ -z "$warnings" ] || fail "man $program: $warnings"
  in_help=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --help | options)
  in_page=$(gzip -dc "$page" | sed 's/\\//g' | options)
  [ "$in_help" = "$in_page" ] ||
    fail "$program: options of --help and of the manual page differ:
$(diff <(echo "$in_help") <(echo "$in_page") || true)"
done

# lintian, when installed: errors fail the test; warnings are shown.
if command -v lintian >/dev/null; then
  lintian --allow-root --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  if grep -q '^E: ' "$work/lintian.log"; then
    fail "lintian reports errors"
  fi
else
  echo "lintian is not installed; skipped"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "kestrel_1.01_amd64.deb: all checks passed"
