#!/usr/bin/env bash
# kavlo's options, exit statuses and messages, one case per row:
#   name | arguments (shell words) | standard input | status | stdout must contain | stderr must contain
# An empty expectation checks nothing; "!text" checks that text is absent.
set -u
kavlo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'print("ok ran")\n' > ok.lua
printf 'print("bad runs")\nerror("bad failed")\n' > bad.lua
printf 'x = = 1\n' > syntax.lua
printf 'print("dash ran")\n' > ./-dash.lua
mkdir adir

fail=0 pass=0
while IFS='|' read -r name args input status out err; do
    trim() { local v=$1; v=${v#"${v%%[! ]*}"}; printf '%s' "${v%"${v##*[! ]}"}"; }
    name=$(trim "$name") args=$(trim "$args") input=$(trim "$input")
    status=$(trim "$status") out=$(trim "$out") err=$(trim "$err")
    [ -z "$name" ] && continue
    eval "set -- $args"
    actual_out=$(printf '%b' "$input" | "$kavlo" "$@" 2>stderr.txt)
    actual_status=$?
    actual_err=$(cat stderr.txt)
    problems=""
    [ "$actual_status" = "$status" ] || problems+=" status $actual_status (expected $status)"
    for pair in "out:$out" "err:$err"; do
        kind=${pair%%:*} want=${pair#*:}
        [ -n "$want" ] || continue
        text=$([ "$kind" = out ] && printf '%s' "$actual_out" || printf '%s' "$actual_err")
        if [ "${want:0:1}" = "!" ]; then
            case "$text" in *"${want:1}"*) problems+=" $kind holds '${want:1}'";; esac
        else
            case "$text" in *"$want"*) ;; *) problems+=" $kind lacks '$want'";; esac
        fi
    done
    if [ -n "$problems" ]; then
        fail=$((fail + 1))
        printf 'FAIL %s:%s\n--- stdout\n%s\n--- stderr\n%s\n' "$name" "$problems" "$actual_out" "$actual_err"
    else
        pass=$((pass + 1))
    fi
done <<'CASES'
help              | --help                        |                     | 0 | usage: kavlo [options] | 
help short        | -h ok.lua                     |                     | 0 | !ok ran                | 
version           | --version                     |                     | 0 | kavlo 3.1              | 
no options        | ok.lua                        |                     | 0 | KAVLO 3.1              | 
prompt still read | ok.lua                        | print("typed")\n   | 0 | typed                  | 
batch             | -b ok.lua                     | print("typed")\n   | 0 | !typed                 | 
batch no banner   | --batch ok.lua                |                     | 0 | !KAVLO 3.1             | 
batch no prompt   | -b ok.lua                     |                     | 0 | !kavlo>                | 
batch stops       | -b bad.lua ok.lua             |                     | 1 | !ok ran                | error: bad failed
later still run   | bad.lua ok.lua                |                     | 1 | ok ran                 | error: bad failed
first failure     | bad.lua nosuch.lua            |                     | 1 |                        | kavlo: cannot open nosuch.lua: No such file or directory
missing file      | nosuch.lua bad.lua            |                     | 2 | bad runs               | kavlo: cannot open nosuch.lua: No such file or directory
missing in batch  | -b nosuch.lua ok.lua          |                     | 2 | !ok ran                | 
directory         | -b adir                       |                     | 2 |                        | kavlo: cannot open adir: Is a directory
syntax error      | -b syntax.lua                 |                     | 1 |                        | error:
zero byte line    |                               | x\0 = 1\nprint("after")\n | 0 | after          | invalid control char
prompt errors     |                               | error("at prompt")\n | 0 |                      | error: at prompt
chunks in order   | -b -e 'V = 12.5' -e 'print(V * 2)' |                | 0 | 25                     | 
chunk before file | -b -e 'print("chunk")' ok.lua |                     | 0 | chunk                  | 
failing chunk     | -b -e 'error("in chunk")' ok.lua |                  | 1 | !ok ran                | error: in chunk
double dash       | -b -- -dash.lua               |                     | 0 | dash ran               | 
unknown option    | -x ok.lua                     |                     | 2 | !ok ran                | kavlo: unknown option -x
chunk missing     | -e                            |                     | 2 |                        | kavlo: option -e needs a statement
startup tags      | -b -e 'print(newtag(), tag(_STDIN))' |              | 0 | 11	9                    | 
CASES
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
