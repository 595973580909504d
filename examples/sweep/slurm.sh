#!/usr/bin/env bash
# A Slurm job array over the sweep: task k runs block k of ROWS rows of the
# parameter file through sweep.sh (GNU parallel inside the task, one job
# per allocated core) and writes results-k.csv and sweep-k.log.
#
#   sbatch --array=0-9 --cpus-per-task=16 slurm.sh        (10 blocks of 20 rows)
#   { head -n 1 results-0.csv; tail -q -n +2 results-*.csv; } > results.csv   (afterwards)
#
#SBATCH --job-name=kavlo-sweep
#SBATCH --output=sweep-%a.out
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rows=${ROWS:-20}
k=${SLURM_ARRAY_TASK_ID:?run under sbatch --array}
block=$(mktemp)
trap 'rm -f "$block"' EXIT
head -n 1 "$here/params.csv" > "$block"
tail -n +2 "$here/params.csv" | sed -n "$((k * rows + 1)),$(((k + 1) * rows))p" >> "$block"
KAVLO_JOBS=${SLURM_CPUS_PER_TASK:-1} exec "$here/sweep.sh" "$block" "results-$k.csv" "sweep-$k.log"
