#!/usr/bin/env bash
# The converter's manual page lists exactly the options of its --help, and man renders it
# without warnings.
set -u
exe="$1"
page="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Options as --help prints them: the names on the lines indented by two spaces that start
# with a dash, before the explanation ("-o, --output FILE" gives -o and --output).
"$exe" --help | grep -E '^  -' | sed -E 's/^  //; s/ {2,}.*//' | grep -o -E '(^|, )--?[A-Za-z][A-Za-z-]*' \
    | sed -E 's/^, //' | sort -u >"$work/help"
# Options as the page names them: the bold terms after each .TP.
zcat -f "$page" | grep -A1 '^\.TP' | grep -v -E '^(\.TP|--)$' | grep -o -E '\\fB[^\\]*(\\-[^\\]*)*\\fR' \
    | sed -E 's/\\fB//; s/\\fR//; s/\\-/-/g' | sort -u >"$work/page"

status=0
if ! diff -u "$work/help" "$work/page" >"$work/diff"; then
    echo "FAIL: the manual page and --help list different options:" >&2
    cat "$work/diff" >&2
    status=1
fi
[ -s "$work/help" ] || { echo "FAIL: no options read from --help" >&2; status=1; }
if ! LC_ALL=C MANWIDTH=80 man --warnings -l "$page" >"$work/rendered" 2>"$work/warnings" || [ -s "$work/warnings" ]; then
    echo "FAIL: man reports problems:" >&2
    cat "$work/warnings" >&2
    status=1
fi
# A compound broken at its hyphen at the end of a --help line ("Krumhansl-" / "Kessler")
# reads as two words on the page ("Krumhansl- Kessler"): --help keeps such words whole.
if "$exe" --help | grep -n -E '[A-Za-z]-$' >"$work/broken"; then
    echo "FAIL: --help breaks a word at its hyphen, which the page prints with a space:" >&2
    cat "$work/broken" >&2
    status=1
fi
grep -q '^NAME' "$work/rendered" && grep -q -E 'moonwhisper-convert +- ' "$work/rendered" \
    || { echo "FAIL: the page has no NAME line" >&2; status=1; }
[ $status -eq 0 ] && echo "the manual page lists the $(wc -l <"$work/help") options of --help"
exit $status
