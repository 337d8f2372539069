#!/usr/bin/env bash
# Starts the program in a demo working directory:
#   scripts/run-demo.sh <binary> <demo dir> [argument]
#
# On first use the directory is made with
#   ICD9TEMP.DBF    a small code table of common front-desk diagnoses, which
#                   the first run's initial build appends to ICD9.DBF;
#   A/ICD9SAMP.ASC  the same codes in the distribution-file layout, on the
#                   directory that plays drive A (Utilities -> Load).
# Later runs reuse the directory, so the configuration and the code table
# stay as the previous run left them; delete the directory to start afresh.
#
# KORVALEX_DRIVE_A, when set, wins over the demo's drive A (for instance a
# directory holding the full distribution files).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <binary> <demo dir> [argument]" >&2
  exit 2
fi
bin=$(realpath "$1")
demo=$2
shift 2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sample="$root/src/shell/sample/ICD9SAMP.ASC"

mkdir -p "$demo/A"
demo=$(realpath "$demo")
if [ ! -f "$demo/A/ICD9SAMP.ASC" ]; then
  cp "$sample" "$demo/A/ICD9SAMP.ASC.tmp"
  mv "$demo/A/ICD9SAMP.ASC.tmp" "$demo/A/ICD9SAMP.ASC"
fi
if [ ! -f "$demo/ICD9TEMP.DBF" ]; then
  "$bin" --sample-table "$sample" "$demo/ICD9TEMP.DBF"
fi

export KORVALEX_DRIVE_A="${KORVALEX_DRIVE_A:-$demo/A}"
# Drive directories given relative to where the script was started would
# point elsewhere once the program runs in the demo directory.
for d in A B C D E F G H I J K L M N O P; do
  var="KORVALEX_DRIVE_$d"
  if [ -n "${!var:-}" ]; then
    export "$var=$(realpath -m -- "${!var}")"
  fi
done
cd "$demo"
exec "$bin" "$@"
