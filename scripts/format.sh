#!/usr/bin/env bash
# Formats the C++ sources with the project's pinned clang-format, or with
# --check lists the files that differ from their formatted form and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "format: $CLANG_FORMAT not found (Debian package clang-format-14)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | grep -v '^fuzz/corpus/' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ "${1:-}" = "--check" ]; then
  bad=0
  for f in "${files[@]}"; do
    if ! "$CLANG_FORMAT" --style=file "$f" | cmp -s - "$f"; then
      echo "not formatted: $f" >&2
      bad=1
    fi
  done
  [ $bad -eq 0 ] || echo "format: run scripts/format.sh (or make format) to fix" >&2
  exit $bad
fi
"$CLANG_FORMAT" --style=file -i "${files[@]}"
