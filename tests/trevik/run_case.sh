#!/usr/bin/env bash
# run_case.sh TREVIK CASE-DIR
#
# Runs TREVIK in a scratch copy of CASE-DIR/input with the arguments listed
# in CASE-DIR/args (one a line) and compares what it did with the case:
#   stdout, stderr   expected streams (a missing file means empty)
#   status           expected exit status (missing means 0)
#   files/           files expected in the working directory besides the input
#   links            symbolic links to make in the working directory first,
#                    one "name target" a line
#   stdout-full      if present, standard output goes to /dev/full
#   memory-limit     the run's limit of virtual memory in KB (ulimit -v); such
#                    a case is skipped (status 77) for a program built with the
#                    address sanitizer, which cannot start under a limit
set -u
trevik=$1
case=$2
limit=
if [ -f "$case/memory-limit" ]; then
    ldd "$trevik" 2>/dev/null | grep -q libasan && exit 77
    limit=$(cat "$case/memory-limit")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/want"
if [ -d "$case/input" ]; then
    cp -a "$case/input/." "$work/run/"
    cp -a "$case/input/." "$work/want/"
fi
[ -d "$case/files" ] && cp -a "$case/files/." "$work/want/"
if [ -f "$case/links" ]; then
    while read -r name target; do
        ln -s "$target" "$work/run/$name"
        ln -s "$target" "$work/want/$name"
    done <"$case/links"
fi

args=()
if [ -f "$case/args" ]; then
    while IFS= read -r arg; do args+=("$arg"); done <"$case/args"
fi
out=$work/stdout
[ -e "$case/stdout-full" ] && out=/dev/full

(cd "$work/run" && { [ -z "$limit" ] || ulimit -v "$limit"; } && exec "$trevik" "${args[@]}" >"$out" 2>"$work/stderr")
status=$?

fail=0
expect() {  # expect WHAT EXPECTED-FILE ACTUAL-FILE
    local want=$2
    [ -f "$want" ] || want=/dev/null
    if ! cmp -s "$want" "$3"; then
        echo "$1 differs (expected, actual):"
        diff "$want" "$3" | head -40
        fail=1
    fi
}
[ -e "$case/stdout-full" ] || expect stdout "$case/stdout" "$work/stdout"
expect stderr "$case/stderr" "$work/stderr"
want_status=0
[ -f "$case/status" ] && want_status=$(cat "$case/status")
if [ "$status" != "$want_status" ]; then
    echo "exit status $status, expected $want_status"
    fail=1
fi
if ! diff -r --no-dereference "$work/want" "$work/run"; then
    echo "written files differ (expected, actual)"
    fail=1
fi
exit $fail
