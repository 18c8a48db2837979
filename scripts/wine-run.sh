#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix of the Windows build
# folder: wine-run.sh PROGRAM.exe [ARGS...]. The exit status is the
# program's. The prefix is made on first use, without network access (no
# Mono or Gecko download), with the dialog fonts mapped to IPAGothic so that
# Japanese text renders; concurrent first uses wait for one another. A new
# prefix takes KESTREL_WINE_FONT (another font for the dialogs, such as
# IPAPGothic) and KESTREL_WINE_DPI (the screen's dots per inch, 96 unless
# given) when it is made.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build-windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono, no Gecko: the prefix is made offline and needs neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
WINE=${KESTREL_WINE:-/usr/lib/wine/wine64}
# Wine writes Windows file names, which are Unicode, as Unix names in the
# charset of the locale: without one (LANG unset) a name such as
# "パスワード.txt" cannot be made.
if [ -z "${LANG:-}${LC_ALL:-}${LC_CTYPE:-}" ]; then
  export LANG=C.UTF-8
fi

if [ ! -x "$WINE" ]; then
  echo "wine-run.sh: $WINE not found (Debian package wine64)" >&2
  exit 127
fi

fonts_key='HKCU\Software\Wine\Fonts\Replacements'

prepare_prefix() {
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1
  for font in "MS UI Gothic" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "MS Gothic"; do
    "$WINE" reg add "$fonts_key" /v "$font" /t REG_SZ /d "${KESTREL_WINE_FONT:-IPAGothic}" /f \
      >/dev/null 2>&1
  done
  if [ -n "${KESTREL_WINE_DPI:-}" ]; then
    "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
      /d "$KESTREL_WINE_DPI" /f >/dev/null 2>&1
  fi
  # The virtual X screen has no window manager: Wine handles the windows
  # itself instead of waiting for a manager that never answers.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  # Wine writes the registry lazily; wait until it is on disk.
  "${WINE%/*}/wineserver" -w
  touch "$WINEPREFIX/.kestrel-ready-2"
}

if [ ! -e "$WINEPREFIX/.kestrel-ready-2" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -e "$WINEPREFIX/.kestrel-ready-2" ]; then
    prepare_prefix
  fi
  flock -u 9
  exec 9>&-
fi

# Wine's server and its background programs (services.exe, explorer.exe,
# ...) live on after a program ends; started by the program itself, they
# would inherit its standard streams and keep the caller's pipes open. So
# they are started here first, without standard streams, while the others
# wait; the server is kept while programs come and go and ends itself 10 s
# after the last one.
exec 8>"$WINEPREFIX.session.lock"
flock 8
if "${WINE%/*}/wineserver" -p10 </dev/null >/dev/null 2>&1; then
  "$WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
flock -u 8
exec 8>&-

exec "$WINE" "$@"
