#!/usr/bin/env bash
# Runs the canary for one kind of finding and passes only when the canary
# fails, with a sanitizer's report that names that kind.
#   expect_finding.sh CANARY KIND REPORT
set -uo pipefail
output=$("$1" "$2" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  echo "the canary exited 0 after a $2: the finding would not fail a test" >&2
  echo "$output" >&2
  exit 1
fi
if ! grep -q -- "$3" <<<"$output"; then
  echo "the canary failed (status $status) without the report \"$3\":" >&2
  echo "$output" >&2
  exit 1
fi
echo "the $2 failed the canary (status $status) with its report"
