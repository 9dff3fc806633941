#!/usr/bin/env bash
# moonwhisper-convert --version: its name and the project's version on standard output,
# nothing on standard error, exit 0, whatever else the command line holds; --help names it.
#
#   converter-version.sh CONVERTER VERSION
set -u
exe="$1"
version="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

for args in "--version" "--version --print" "no-such-input.wav --version"; do
    # shellcheck disable=SC2086
    (cd "$work" && "$exe" $args >"$work/out" 2>"$work/err")
    code=$?
    if [ $code -ne 0 ] || [ "$(cat "$work/out")" != "moonwhisper-convert $version" ] || [ -s "$work/err" ] \
        || [ -n "$(ls "$work" | grep -v -x -e out -e err)" ]; then
        echo "FAIL: '$args' gave exit $code, stdout '$(cat "$work/out")', stderr '$(cat "$work/err")'" >&2
        failures=$((failures + 1))
    fi
done

"$exe" --version=1 >"$work/out" 2>"$work/err"
code=$?
if [ $code -ne 2 ] || ! grep -q -x 'moonwhisper-convert: error: option --version takes no value' "$work/err"; then
    echo "FAIL: --version=1 gave exit $code, stderr '$(cat "$work/err")'" >&2
    failures=$((failures + 1))
fi

if ! "$exe" --help | grep -q -E '^  --version +'; then
    echo "FAIL: --help does not list --version" >&2
    failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "--version prints moonwhisper-convert $version"
[ $failures -eq 0 ]
