#!/usr/bin/env bash
# Builds the Windows programs and packs dist/kestrel-VERSION-win64.zip
# (VERSION from the top-level CMakeLists.txt):
# kestrel.exe, kestrel-cli.exe (without their debugging information) and the
# README in Japanese and English, with Windows line endings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh

name=kestrel-$(scripts/version.sh)-win64
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
mkdir -p "$staging/$name" dist
x86_64-w64-mingw32-strip -o "$staging/$name/kestrel.exe" build-windows/ui/win32/kestrel.exe
x86_64-w64-mingw32-strip -o "$staging/$name/kestrel-cli.exe" build-windows/ui/cli/kestrel-cli.exe
sed 's/$/\r/' res/win32/README.txt >"$staging/$name/README.txt"
sed 's/$/\r/' LICENSE >"$staging/$name/LICENSE.txt"
rm -f "dist/$name.zip"
(cd "$staging" && zip -q -X -r "$OLDPWD/dist/$name.zip" "$name")
echo "dist/$name.zip"
