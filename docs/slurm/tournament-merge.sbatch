#!/usr/bin/env bash
# Merges the shards of a tournament once its job array has ended: submitted by
# docs/slurm/submit-tournament with --dependency=afterany:<array job>, so it
# runs even when some shards failed or were cancelled, and arena merge then
# says which encounters are missing. By hand:
#   sbatch --dependency=afterany:JOB --output=OUT/logs/merge.log \
#       docs/slurm/tournament-merge.sbatch --out OUT --arena PATH
# The whole tournament goes to OUT/merged, made anew from the shards.
#SBATCH --job-name=tournament-merge
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

fail_usage() {
  echo "tournament-merge: $1" >&2
  echo "Usage: sbatch --dependency=afterany:JOB tournament-merge.sbatch --out DIR --arena PATH" >&2
  exit 2
}

out="" arena=""
while (($# > 0)); do
  case "$1" in
    --out | --arena)
      (($# >= 2)) || fail_usage "$1 needs a value"
      if [[ $1 == --out ]]; then out="$2"; else arena="$2"; fi
      shift 2
      ;;
    *) fail_usage "unknown option '$1'" ;;
  esac
done
[[ -n $out && -n $arena ]] || fail_usage "--out and --arena are required"

folders=()
for folder in "$out"/shard-*; do
  if [[ -f $folder/tournament.json ]]; then folders+=("$folder"); fi
done
if ((${#folders[@]} == 0)); then
  echo "tournament-merge: no shard in $out wrote a tournament; nothing to merge" >&2
  exit 1
fi
echo "== $(date -u +%FT%TZ) job ${SLURM_JOB_ID:-?} on $(hostname): merging ${#folders[@]} shards"
rm -rf "$out/merged"
exec "$arena" merge --update --out "$out/merged" "${folders[@]}"
