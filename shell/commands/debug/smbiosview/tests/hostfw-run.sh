#!/bin/sh
# Runs smbiosview as an image in hostfw over a dump; passes when the exit status is EXPECTED_RC
# and the output holds TEXT.
# usage: hostfw-run.sh HOSTFW IMAGE DUMP EXPECTED_RC TEXT [ARG...]
hostfw=$1 image=$2 dump=$3 expected=$4 text=$5
shift 5
out=$("$hostfw" --no-drivers --clock virtual --smbios "$dump" "$image" "$@" < /dev/null 2>&1)
rc=$?
if [ "$rc" != "$expected" ]; then
  printf '%s\n' "$out"
  echo "exit status $rc, expected $expected"
  exit 1
fi
if ! printf '%s\n' "$out" | grep -qF -- "$text"; then
  printf '%s\n' "$out"
  echo "missing: $text"
  exit 1
fi
