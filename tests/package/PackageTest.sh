#!/usr/bin/env bash
# Builds the Debian packages (debian/, with scripts/build-deb.sh) from a copy
# of the sources, unpacks them into a throw-away root, runs the programs from
# there, and checks them as Debian's tools see them: each package's files and
# Depends (kestrel-cli and kestrel-routersim without Qt or X), the -dbgsym
# packages, hardened and stripped programs (also as `cmake --install`
# installs them), the desktop entry, manual pages that know every option of
# --help, the copyright file, and `lintian --pedantic` without a tag.
# Everything is removed at the end.
#
# Usage: PackageTest.sh BUILD_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

programs=(kestrel kestrel-cli kestrel-routersim)
version=$(cd "$source_dir" && dpkg-parsechangelog -S Version)
upstream=${version%-*}

# The packages and the source package, built into the throw-away folder.
out="$work/out"
# The suite that dh_auto_test would run is the one around this test.
DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" \
  "$source_dir/scripts/build-deb.sh" --source "$out" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; exit 1; }
deb() { echo "$out/${1}_${version}_amd64.deb"; }
for program in "${programs[@]}"; do
  for package in "$program" "$program-dbgsym"; do
    [ -f "$(deb "$package")" ] || fail "no $(basename "$(deb "$package")")"
  done
done
collection_deb="$out/kestrel-ansible_${version}_all.deb"
[ -f "$collection_deb" ] || fail "no $(basename "$collection_deb")"
[ "$failures" -eq 0 ] || { ls "$out" >&2; exit 1; }

# Depends, as dpkg-shlibdeps found them, with versions.
has_dependency() { grep -Eq "(^|, )$2( \(|,|$)" <<<"$1"; }
for program in "${programs[@]}"; do
  echo "$program: Depends: $(dpkg-deb -f "$(deb "$program")" Depends)"
done
depends=$(dpkg-deb -f "$(deb kestrel)" Depends)
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 fonts-ipafont-gothic; do
  has_dependency "$depends" "$library" || fail "kestrel: Depends lacks $library"
done
# The window runs no other program of Kestrel's.
has_dependency "$depends" kestrel-cli && fail "kestrel: depends on kestrel-cli"

# kestrel-cli and kestrel-routersim are for machines without a display:
# nothing of Qt, X, Wayland or GL, neither in what the programs load nor
# in what their packages pull in (all of it, where apt knows the packages).
screen_library='^(libqt|qt6|libx|libgl|libegl|libopengl|libwayland|libdrm|libvulkan|x11-|xkb-|fonts-|libfontconfig|libfreetype)'
screen_object='^(libQt|libX|libxcb|libxkb|libGL|libEGL|libOpenGL|libwayland|libdrm|libvulkan)'
closure() {
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances --no-pre-depends "$@" 2>/dev/null |
    grep -v '^ ' | grep -v '^<' | sort -u
}
for program in kestrel-cli kestrel-routersim; do
  depends=$(dpkg-deb -f "$(deb "$program")" Depends)
  names=$(sed 's/ ([^)]*)//g; s/ *| */\n/g; s/, */\n/g' <<<"$depends")
  bad=$(grep -E "$screen_library" <<<"$names" || true)
  [ -z "$bad" ] || fail "$program depends on $bad"
  if apt-cache show libc6 >/dev/null 2>&1; then
    # shellcheck disable=SC2086 # one name a word
    pulled=$(closure $names)
    echo "$program: its Depends pull in $(wc -l <<<"$pulled") packages with everything they need"
    bad=$(grep -E "$screen_library" <<<"$pulled" || true)
    [ -z "$bad" ] || fail "$program pulls in $(tr '\n' ' ' <<<"$bad")"
  fi
done

# Installed into a root of their own, nothing outside it touched; each
# package holds its own files and no others.
root="$work/root"
for program in "${programs[@]}"; do
  expected=(
    "usr/bin/$program"
    "usr/share/man/man1/$program.1.gz"
    "usr/share/doc/$program/copyright"
    "usr/share/doc/$program/changelog.Debian.gz"
    "usr/share/doc/$program/changelog.gz"
  )
  if [ "$program" = kestrel ]; then
    expected+=(
      usr/share/applications/kestrel.desktop
      usr/share/icons/hicolor/scalable/apps/kestrel.svg
      usr/share/metainfo/org.example.kestrel.metainfo.xml
    )
    for size in 16 24 32 48 64 128 256; do
      expected+=("usr/share/icons/hicolor/${size}x${size}/apps/kestrel.png")
    done
  else
    expected+=("usr/share/bash-completion/completions/$program")
  fi
  if [ "$program" = kestrel-cli ]; then
    expected+=(
      usr/share/doc/kestrel-cli/README.md.gz
      usr/share/doc/kestrel-cli/examples/README
      usr/share/doc/kestrel-cli/examples/inventory.yml
      usr/share/doc/kestrel-cli/examples/playbook.yml
      usr/share/doc/kestrel-cli/examples/router-passwords
      usr/share/doc/kestrel-cli/examples/routers.csv
    )
  fi
  files=$(dpkg-deb -c "$(deb "$program")" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
  [ "$files" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
    fail "$program: files differ from the expected ones:
$(diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$files") || true)"
  dpkg -x "$(deb "$program")" "$root"
  dpkg -x "$(deb "$program-dbgsym")" "$root"
done

# The programs run from the packages.
shown=$("$root/usr/bin/kestrel-cli" --version) || fail "kestrel-cli --version failed"
[ "$shown" = "Kestrel Version $upstream" ] || fail "kestrel-cli --version said: $shown"
shown=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/kestrel" --version) ||
  fail "kestrel --version failed"
[ "$shown" = "Kestrel Version $upstream" ] || fail "kestrel --version said: $shown"
"$root/usr/bin/kestrel-routersim" --help >/dev/null || fail "kestrel-routersim --help failed"

# Hardened and stripped: full RELRO with immediate binding, a stack
# protector, fortified calls, position-independent, no symbols or debug
# information left; the debug information is in the -dbgsym package, under
# the program's build ID, and screen libraries are loaded by the window only.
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
  build_id=$(readelf -nW "$binary" | sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p')
  debug_file="$root/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
  if [ -z "$build_id" ] || ! [ -f "$debug_file" ]; then
    fail "$program: no debug information for build ID '$build_id' in $program-dbgsym"
  # (readelf says that a debug file lacks the program interpreter.)
  elif ! grep -q '\.debug_info' <(readelf -SW "$debug_file" 2>/dev/null); then
    fail "$program: $program-dbgsym holds no .debug_info"
  fi
  if [ "$program" != kestrel ]; then
    needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
    bad=$(grep -E "$screen_object" <<<"$needed" || true)
    [ -z "$bad" ] || fail "$program loads $bad"
  fi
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

# The AppStream metadata, without errors or warnings.
appstreamcli validate --no-net --explain \
  "$root/usr/share/metainfo/org.example.kestrel.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"

# The collection, where Ansible finds it by default, and nothing else.
dpkg -x "$collection_deb" "$root"
galaxy="$root/usr/share/ansible/collections/ansible_collections/kestrel/router/galaxy.yml"
[ -f "$galaxy" ] || fail "kestrel-ansible: no galaxy.yml under /usr/share/ansible/collections"
strays=$(dpkg-deb -c "$collection_deb" | awk '$1 !~ /^d/ { print $6 }' |
  grep -v -e '^./usr/share/ansible/collections/ansible_collections/kestrel/router/' \
    -e '^./usr/share/doc/kestrel-ansible/' -e '^./usr/share/lintian/overrides/kestrel-ansible$' || true)
[ -z "$strays" ] || fail "kestrel-ansible holds $strays"
depends=$(dpkg-deb -f "$collection_deb" Depends)
has_dependency "$depends" kestrel-cli || fail "kestrel-ansible: Depends lacks kestrel-cli"
has_dependency "$(dpkg-deb -f "$collection_deb" Recommends)" ansible-core ||
  fail "kestrel-ansible: Recommends lacks ansible-core"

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

# The copyright file is debian/copyright, and its licence is LICENSE's text.
for program in "${programs[@]}"; do
  cmp -s "$source_dir/debian/copyright" "$root/usr/share/doc/$program/copyright" ||
    fail "$program: copyright file is not debian/copyright"
done
licence_in_copyright=$(awk 'found { sub(/^ /, ""); sub(/^\.$/, ""); print }
  /^License: / && ++licences == 2 { found = 1 }' "$source_dir/debian/copyright")
[ "$licence_in_copyright" = "$(tail -n +5 "$source_dir/LICENSE")" ] ||
  fail "debian/copyright's licence differs from LICENSE:
$(diff <(tail -n +5 "$source_dir/LICENSE") <(echo "$licence_in_copyright") || true)"

# lintian, pedantic, on everything the build made (the source package, the
# seven binary packages, .buildinfo): no tag of any level but the overridden
# ones (debian/*.lintian-overrides, each with its reason).
lintian --allow-root --pedantic --display-info --tag-display-limit 0 \
  --fail-on error,warning,info,pedantic "$out/kestrel_${version}_amd64.changes" \
  >"$work/lintian.log" 2>&1 || fail "lintian reports tags or failed"
cat "$work/lintian.log"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "kestrel, kestrel-cli, kestrel-routersim $version: all checks passed"
