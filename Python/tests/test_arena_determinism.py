"""Episode r of seed s is round r of `arena --seed s`: checked tick by tick against a replay the real arena wrote.

The learner replays the actions the arena's player 1 sent; the other seats are
the same built-ins, which must then send, tick by tick, what they sent in the arena.
The episodes, written as a replay, are then the arena's replay line for line.
"""

import json
import subprocess

import pytest

from tulip_arena_env import TulipArenaEnv

from replay import apply_tick, read_replay, sent_codes

CASES = {
    "default rules, all four built-ins": (
        17, ["simple", "random", "search", "random"], {}, []),
    "changed rules on a smaller map": (
        2025, ["random", "simple", "simple"],
        dict(width=9, height=9, blocks=0.4, bomb_timer=5, blast=3, max_bombs=2, max_ticks=150, search_budget=400),
        ["--map", "9x9", "--blocks", "0.4", "--bomb-timer", "5", "--blast", "3", "--max-bombs", "2",
         "--max-ticks", "150", "--search-budget", "400"]),
    "search first on a drawn map": (
        5, ["search", "random"], dict(map_file="DRAWN"), ["--map-file", "DRAWN"]),
    "two searches, one at its own budget": (
        9, ["random", "search:budget=300", "search"], dict(search_budget=600), ["--search-budget", "600"]),
}

DRAWN = ["+++++++++", "+1..#...+", "+.+#+.+.+", "+..#.#..+", "+.+.+#+.+", "+...#..2+", "+++++++++"]


@pytest.mark.parametrize("seed, players, options, arena_options", CASES.values(), ids=CASES.keys())
def test_episodes_replay_the_arena_rounds(arena_binary, tmp_path, drawn_map, seed, players, options, arena_options):
    map_path = drawn_map(*DRAWN)
    options = {name: (map_path if value == "DRAWN" else value) for name, value in options.items()}
    arena_options = [map_path if value == "DRAWN" else value for value in arena_options]
    command = [str(arena_binary), "--seed", str(seed), "--rounds", "4", "--no-watch", "--out", str(tmp_path / "run")]
    for player in players:
        command += ["--bot", player]
    subprocess.run(command + arena_options, check=True, capture_output=True, timeout=120)
    _, rounds = read_replay(tmp_path / "run" / "replay.jsonl")
    assert len(rounds) == 4

    env = TulipArenaEnv(opponents=players[1:], seat=1, record_replay=True, **options)
    compared_ticks = 0
    for played in rounds:
        env.reset(seed=seed) if played["round"] == 0 else env.reset()
        state = env.state_dict()
        assert (state["round"], state["rows"], state["players"]) == (played["round"], played["rows"], played["players"])
        rows, positions = played["rows"], played["players"]
        for tick in played["ticks"]:
            sent = sent_codes(tick, len(players))
            _, reward, terminated, truncated, info = env.step(sent[0])
            rows, positions = apply_tick(rows, positions, tick)
            state = env.state_dict()
            assert info["actions"].tolist() == sent, f"round {played['round']} tick {state['tick']}"
            assert (state["rows"], state["players"]) == (rows, positions), f"round {played['round']} tick {state['tick']}"
            compared_ticks += 1
            if terminated or truncated:
                break
        end = played["end"]
        if state["tick"] == end["ticks"]:
            assert reward == (1.0 if end["winner"] == 1 else -1.0 if not positions[0][3] else 0.0)
        else:
            assert not positions[0][3], "the episode ended before the round with player 1 alive"
    assert compared_ticks >= 20

    assert_same_replay(env.write_replay(tmp_path / "env"), tmp_path / "run" / "replay.jsonl")


def assert_same_replay(written, arena_written):
    """The same lines but for what names player 1, the arena's built-in and the env's
    learner: the header's entry for it, and its name, spec and response times in the results."""
    written, arena_written = ([json.loads(line) for line in open(path, encoding="utf-8")] for path in
                              (written, arena_written))
    assert len(written) == len(arena_written)
    assert written[1:-1] == arena_written[1:-1]
    for header in (written[0], arena_written[0]):
        header["players"][0] = None
    assert written[0] == arena_written[0]
    for end in (written[-1], arena_written[-1]):
        for key in ("name", "spec", "responseMsP50", "responseMsP99"):
            del end["results"]["players"][0][key]
    assert written[-1] == arena_written[-1]
