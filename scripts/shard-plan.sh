# shellcheck shell=bash
# Sourced by scripts/tournament-parallel and docs/slurm/submit-tournament: the
# checks both make before a tournament is split into shards, and the seed they
# fix so that every shard and every rerun plays the same tournament. The
# sourcing script sets shards, out and the array tournament (the options after
# --), and defines fail_usage MESSAGE, which prints it and exits with status 2.

# check_shard_plan CHOOSER: refuses a bad shard count, a missing --out, no
# tournament options, and the options CHOOSER sets for each shard itself; makes
# out absolute; sets seed, choosing one (and appending --seed) when none is
# given. Once a shard has played, a rerun must play the same tournament in the
# same shards, or a resumed shard would drop the rounds its new share no
# longer holds; before that, nothing binds the folder.
check_shard_plan() {
  local chooser="$1"
  : "${shards?the sourcing script sets shards}" "${out?the sourcing script sets out}"
  if [[ ! $shards =~ ^[1-9][0-9]{0,4}$ ]] || ((shards > 10000)); then
    fail_usage "--shards: expected 1 to 10000, got '$shards'"
  fi
  [[ -n $out ]] || fail_usage "--out is required"
  ((${#tournament[@]} > 0)) || fail_usage "no tournament options after --"
  seed=""
  local i
  for ((i = 0; i < ${#tournament[@]}; ++i)); do
    case "${tournament[i]}" in
      --shard | --shard=* | --out | --out=* | --resume | --resume=* | --host | --host=*)
        fail_usage "${tournament[i]%%=*} is chosen by $chooser for each shard; leave it out" ;;
      --seed) seed="${tournament[i + 1]:-}" ;;
      --seed=*) seed="${tournament[i]#--seed=}" ;;
    esac
  done
  if [[ -n $seed && ! $seed =~ ^[0-9]+$ ]]; then
    fail_usage "--seed: expected a whole number, got '$seed'"
  fi
  out="$(realpath -m "$out")"
  local stored_shards="" stored_seed=""
  if compgen -G "$out/shard-*/tournament.json" >/dev/null; then
    if [[ -f $out/shards ]]; then stored_shards="$(<"$out/shards")"; fi
    if [[ -f $out/seed ]]; then stored_seed="$(<"$out/seed")"; fi
  fi
  if [[ -n $stored_shards && $stored_shards != "$shards" ]]; then
    fail_usage "$out was played in $stored_shards shards, not $shards; rerun with --shards $stored_shards or choose another --out"
  fi
  if [[ -n $stored_seed && -n $seed && $seed != "$stored_seed" ]]; then
    fail_usage "$out holds the tournament of seed $stored_seed, not $seed; choose another --out"
  fi
  if [[ -z $seed ]]; then
    seed="${stored_seed:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"
    tournament+=(--seed "$seed")
  fi
}

# keep_shard_plan: creates out and its logs folder, and writes the shard count
# and the seed that a rerun is checked against.
keep_shard_plan() {
  mkdir -p "$out/logs"
  echo "$shards" >"$out/shards"
  echo "$seed" >"$out/seed"
}
