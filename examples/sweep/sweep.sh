#!/usr/bin/env bash
# Runs row.lua once per row of a parameter file with GNU parallel and
# collects one CSV result line per row.
#
#   sweep.sh [PARAMS [RESULTS [JOBLOG]]]     (defaults: params.csv, results.csv, sweep.log)
#
# The parameter file is CSV with a header naming the netlist's globals
# (L,W,F). Every row runs as `kavlo -b -e 'L=...' -e 'W=...' -e 'F=...' row.lua`;
# a row that fails shows in the job log by its exit status (column Exitval:
# 1 for a script error, 2 for a file that cannot be opened), and running the
# same command again retries only the failed rows (--resume-failed).
#
# Environment: KAVLO (the program; default kavlo on PATH), KAVLO_JOBS
# (parallel's -j; default one job per core), PARALLEL_OPTS (more options for
# parallel, for example --sshloginfile hosts to spread the rows over ssh),
# OPENBLAS_NUM_THREADS (BLAS threads per row; default 1, as the rows
# already fill the cores).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
params=${1:-params.csv}
results=${2:-results.csv}
joblog=${3:-sweep.log}
kavlo=${KAVLO:-kavlo}
threads=${OPENBLAS_NUM_THREADS:-1}

echo "L,W,F,tip,closed_form" > "$results"
status=0
# shellcheck disable=SC2086
parallel --will-cite --colsep , --header : --keep-order --joblog "$joblog" --resume-failed \
    -j "${KAVLO_JOBS:-100%}" ${PARALLEL_OPTS:-} \
    "cd '$here' && OPENBLAS_NUM_THREADS=$threads '$kavlo' -b -e 'L = {L}' -e 'W = {W}' -e 'F = {F}' row.lua" \
    :::: "$params" >> "$results" || status=$?
# parallel's status counts the failed rows (at most 101 means "that many").
echo "sweep: $(($(wc -l < "$results") - 1)) results in $results; failed rows: $status (see $joblog)" >&2
exit $status
