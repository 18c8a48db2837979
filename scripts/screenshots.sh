#!/usr/bin/env bash
# Refreshes the screenshots in docs/screenshots/ from the Qt tests, which
# take them on Qt's offscreen platform: the main dialog, the message box of
# a successful execution (against the router simulator, hence port 23) and
# the About box.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build build --target kestrel_ui_qt_tests
rm -rf build/screenshots
tests='QtMainDialogTest.WritesScreenshotsOfTheDialogAndABox'
tests+=':QtMainDialogTest.EnterInAFieldRunsAnExecutionAgainstTheRouter'
tests+=':Openers/SystemMenuTest.OpensTheAboutBox/RightClickOnTheBackground'
QT_QPA_PLATFORM=offscreen scripts/in-netns.sh \
  build/tests/ui/qt/kestrel_ui_qt_tests --gtest_filter="$tests" --gtest_brief=1 2>/dev/null

mkdir -p docs/screenshots
for name in main-dialog message-box about-box; do
  cp "build/screenshots/$name.png" docs/screenshots/
done
echo "Screenshots written to docs/screenshots/"
