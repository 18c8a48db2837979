#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/.."
echo "The tool is not built yet: the router simulator and the dialog come next."
