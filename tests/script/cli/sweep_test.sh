#!/usr/bin/env bash
# The sweep example end to end: every row of params.csv runs through GNU
# parallel; the 200 good rows give one result line each, whose tip
# deflection meets the closed form, and the two rows that fail on purpose
# show in the job log with exit status 1.
#   sweep_test.sh KAVLO SOURCE-DIR
set -u
kavlo=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src/examples/sweep" "$work/"
cd "$work/sweep"
KAVLO=$kavlo KAVLO_LUA_PATH="$src/lib" ./sweep.sh params.csv results.csv sweep.log 2>sweep.err
status=$?
fail=0
[ "$status" -eq 2 ] || { echo "FAIL sweep.sh status $status, expected 2 (two failed rows)"; cat sweep.err; fail=1; }
python3 - <<'PY' || fail=1
import csv, sys
rows = list(csv.DictReader(open("results.csv")))
log = list(csv.DictReader(open("sweep.log"), delimiter="\t"))
bad = []
if len(rows) != 200:
    bad.append("%d result lines, expected 200" % len(rows))
for r in rows:
    tip, closed = float(r["tip"]), float(r["closed_form"])
    if abs(tip - closed) > 1e-9 * abs(closed):
        bad.append("row %s: tip %r against %r" % (r, tip, closed))
failed = sorted(int(j["Seq"]) for j in log if j["Exitval"] != "0")
if failed != [58, 142] or any(j["Exitval"] != "1" for j in log if j["Exitval"] != "0"):
    bad.append("failed rows in the job log: %r" % [(j["Seq"], j["Exitval"]) for j in log if j["Exitval"] != "0"])
for b in bad[:10]:
    print("FAIL", b)
sys.exit(1 if bad else 0)
PY
[ "$fail" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
