#!/usr/bin/env bash
# One shard of a tournament, as one task of a Slurm job array: the task's index
# is the shard. Submitted by docs/slurm/submit-tournament, or by hand:
#   sbatch --array=0-9 --output=OUT/logs/shard-%a.log --open-mode=append \
#       docs/slurm/tournament-shard.sbatch --shards 10 --out OUT --arena PATH -- --seed S TOURNAMENT OPTIONS...
# The seed must be given: every task has to play the same tournament. OUT and
# the arena must be on a file system that every node sees at the same path. A
# task whose shard folder exists resumes it, so a requeued or resubmitted task
# goes on where it stopped. On cancel or time limit Slurm sends SIGTERM and the
# arena keeps every finished round.
#SBATCH --job-name=tournament-shard
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

fail_usage() {
  echo "tournament-shard: $1" >&2
  echo "Usage: sbatch --array=0-(N-1) tournament-shard.sbatch --shards N --out DIR --arena PATH -- --seed S OPTIONS..." >&2
  exit 2
}

shards="" out="" arena=""
while (($# > 0)); do
  case "$1" in
    --shards | --out | --arena)
      (($# >= 2)) || fail_usage "$1 needs a value"
      case "$1" in --shards) shards="$2" ;; --out) out="$2" ;; --arena) arena="$2" ;; esac
      shift 2
      ;;
    --) shift; break ;;
    *) fail_usage "unknown option '$1'" ;;
  esac
done
[[ $shards =~ ^[1-9][0-9]*$ ]] || fail_usage "--shards: expected a count, got '$shards'"
[[ -n $out && -n $arena ]] || fail_usage "--out and --arena are required"
[[ -n ${SLURM_ARRAY_TASK_ID:-} ]] || fail_usage "not a job array task: submit with --array=0-$((shards - 1))"
shard="$SLURM_ARRAY_TASK_ID"
((shard < shards)) || fail_usage "task $shard is outside the $shards shards: submit with --array=0-$((shards - 1))"
seeded=0
for option in "$@"; do
  case "$option" in
    --seed | --seed=*) seeded=1 ;;
    --shard | --shard=* | --out | --out=* | --resume | --resume=* | --host | --host=*)
      fail_usage "${option%%=*} is chosen by this job script; leave it out" ;;
  esac
done
((seeded)) || fail_usage "give --seed: every task must play the same tournament"

# Tasks that share a node listen on their own loopback ranges, as in
# scripts/tournament-parallel.
host="127.$((100 + shard / 256)).$((shard % 256)).2"
folder="$out/shard-$shard"
how="--out"
if [[ -f $folder/tournament.json ]]; then how="--resume"; fi
echo "== $(date -u +%FT%TZ) job ${SLURM_ARRAY_JOB_ID:-?}_$shard on $(hostname): shard $shard/$shards ($how)"
exec "$arena" tournament "$@" --shard "$shard/$shards" --host "$host" "$how" "$folder"
