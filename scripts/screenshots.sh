#!/usr/bin/env bash
# Refreshes the screenshots in docs/screenshots/ from the X server tests: the
# built kestrel on Xvfb, worked by mouse and keyboard with xdotool against
# the router simulator (on a loopback address of the test's own, port 23).
# The pictures are what the X server shows: the main dialog as filled in by
# mouse, the message box of that successful execution, and the About box.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build build --target kestrel_x11_tests
rm -rf build/screenshots/x11
scripts/in-netns.sh build/tests/ui/qt/xvfb/kestrel_x11_tests --gtest_brief=1

mkdir -p docs/screenshots
for name in main-dialog message-box about-box; do
  cp "build/screenshots/x11/$name.png" docs/screenshots/
done
echo "Screenshots written to docs/screenshots/"
