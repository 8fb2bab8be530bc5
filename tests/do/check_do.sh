#!/usr/bin/env bash
# ./do's answers that need no build: help, an unknown command and a fuzz target that does
# not exist. Usage: check_do.sh SOURCE_DIR
set -uo pipefail
do_script=$1/do
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(bash "$do_script" help 2>&1); status=$?
[ "$status" -eq 0 ] || fail "./do help exited $status"
for command in run test demo bench package fuzz build; do
  grep -q "\./do $command" <<<"$out" || fail "./do help does not name $command"
done

err=$(bash "$do_script" nonsense 2>&1 >/dev/null); status=$?
[ "$status" -eq 2 ] || fail "./do nonsense exited $status"
grep -q "unknown command 'nonsense'" <<<"$err" || fail "./do nonsense said: $err"

err=$(bash "$do_script" fuzz nosuch 1 2>&1 >/dev/null); status=$?
[ "$status" -eq 2 ] || fail "./do fuzz nosuch exited $status"
grep -q "no fuzz target nosuch" <<<"$err" || fail "./do fuzz nosuch said: $err"
echo "ok"
