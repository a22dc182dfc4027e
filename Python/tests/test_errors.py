"""Wrong input from a caller raises an exception naming the argument; nothing brings the interpreter down."""

import gymnasium
import numpy as np
import pytest

import tulip_arena_env
from tulip_arena_env import TulipArenaEnv, TulipArenaVectorEnv, _core

CONSTRUCTION_CASES = {
    "unknown opponent": (lambda: tulip_arena_env.parallel_env(learners=2, opponents=["nobody"]), ValueError, "opponents"),
    "opponents as a string": (lambda: TulipArenaEnv(opponents="simple"), TypeError, "opponents"),
    "no opponent": (lambda: TulipArenaEnv(opponents=[]), ValueError, "opponents"),
    "five players": (lambda: tulip_arena_env.parallel_env(learners=2, opponents=["idle"] * 3), ValueError, "opponents"),
    "bomb timer 0": (lambda: tulip_arena_env.parallel_env(bomb_timer=0), ValueError, "bomb_timer"),
    "negative blast": (lambda: TulipArenaEnv(blast=-1), ValueError, "blast"),
    "max bombs 0": (lambda: TulipArenaEnv(max_bombs=0), ValueError, "max_bombs"),
    "max ticks 0": (lambda: TulipArenaEnv(max_ticks=0), ValueError, "max_ticks"),
    "map too narrow": (lambda: TulipArenaEnv(width=4), ValueError, "width"),
    "map too tall": (lambda: TulipArenaEnv(height=1001), ValueError, "height"),
    "blocks above 1": (lambda: TulipArenaEnv(blocks=1.5), ValueError, "blocks"),
    "width as text": (lambda: TulipArenaEnv(width="15"), TypeError, "width"),
    "search budget too small": (lambda: TulipArenaEnv(opponents=["search"], search_budget=5), ValueError, "search_budget"),
    "an opponent's own budget too small": (lambda: TulipArenaEnv(opponents=["search:budget=5"]), ValueError, "200 to 20000"),
    "a setting search does not take": (lambda: TulipArenaEnv(opponents=["search:depth=3"]), ValueError, "budget=N"),
    "settings for simple": (lambda: TulipArenaEnv(opponents=["simple:budget=300"]), ValueError, "simple takes no settings"),
    "unknown rule": (lambda: TulipArenaEnv(colour=3), TypeError, "colour"),
    "missing map file": (lambda: TulipArenaEnv(map_file="/nonexistent/map.txt"), ValueError, "map_file"),
    "no threads": (lambda: TulipArenaVectorEnv(num_envs=2, num_threads=0), ValueError, "num_threads"),
    "no games": (lambda: TulipArenaVectorEnv(num_envs=0), ValueError, "num_envs"),
    "seat outside the game": (lambda: TulipArenaEnv(opponents=["idle"], seat=3), ValueError, "seat"),
    "render mode": (lambda: TulipArenaEnv(render_mode="human"), ValueError, "render_mode"),
    "record_replay as text": (lambda: TulipArenaEnv(record_replay="yes"), TypeError, "record_replay"),
    "record_replay without finish_rounds":
        (lambda: tulip_arena_env.parallel_env(record_replay=True, finish_rounds=False), ValueError, "record_replay"),
    "record_game outside the batch": (lambda: TulipArenaVectorEnv(num_envs=2, record_game=2), ValueError, "record_game"),
    "record_game negative": (lambda: TulipArenaVectorEnv(num_envs=2, record_game=-1), ValueError, "record_game"),
    "record_game as a bool": (lambda: TulipArenaVectorEnv(num_envs=2, record_game=True), TypeError, "record_game"),
}


@pytest.mark.parametrize("make, error, name", CONSTRUCTION_CASES.values(), ids=CONSTRUCTION_CASES.keys())
def test_bad_construction_names_the_argument(make, error, name):
    with pytest.raises(error, match=name):
        make()


@pytest.mark.parametrize("rows, reason", [
    (["+++++", "+1..+", "+++++"], "spawn"),
    (["+++", "+1+2", "+++"], "map_file"),
])
def test_bad_drawn_map_names_map_file(drawn_map, rows, reason):
    with pytest.raises(ValueError, match="map_file") as raised:
        TulipArenaEnv(opponents=["idle"], map_file=drawn_map(*rows))
    assert reason in str(raised.value)


def started_vector():
    env = TulipArenaVectorEnv(num_envs=3, opponents=["idle"])
    env.reset(seed=1)
    return env


def started_parallel():
    env = tulip_arena_env.parallel_env(learners=2)
    env.reset(seed=1)
    return env


STEP_CASES = {
    "vector: wrong shape": (started_vector, lambda env: env.step(np.zeros(4, dtype=np.int64)), ValueError, "actions"),
    "vector: code 6": (started_vector, lambda env: env.step(np.array([0, 6, 0])), ValueError, "actions"),
    "vector: negative code": (started_vector, lambda env: env.step(np.array([0, -1, 0])), ValueError, "actions"),
    "vector: float actions": (started_vector, lambda env: env.step(np.zeros(3)), TypeError, "actions"),
    "vector: bad seed": (started_vector, lambda env: env.reset(seed=-5), ValueError, "seed"),
    "vector: too few seeds": (started_vector, lambda env: env.reset(seed=[1, 2]), ValueError, "seed"),
    "parallel: unknown agent": (started_parallel, lambda env: env.step({"player_9": 0}), ValueError, "actions"),
    "parallel: code 9": (started_parallel, lambda env: env.step({"player_1": 9}), ValueError, "actions"),
    "parallel: action as text": (started_parallel, lambda env: env.step({"player_1": "UP"}), TypeError, "actions"),
    "parallel: not a dict": (started_parallel, lambda env: env.step([0, 0]), TypeError, "actions"),
    "parallel: seed too large": (started_parallel, lambda env: env.reset(seed=2**64), ValueError, "seed"),
    "parallel: write_replay unrecorded": (started_parallel, lambda env: env.write_replay("unused"), RuntimeError,
                                          "record_replay"),
    "vector: write_replay unrecorded": (started_vector, lambda env: env.write_replay("unused"), RuntimeError,
                                        "record_game"),
}


@pytest.mark.parametrize("make, call, error, name", STEP_CASES.values(), ids=STEP_CASES.keys())
def test_bad_step_names_the_argument(make, call, error, name):
    env = make()
    with pytest.raises(error, match=name):
        call(env)


def test_write_replay_before_reset_or_into_a_file_raises(tmp_path):
    env = tulip_arena_env.parallel_env(learners=2, record_replay=True)
    with pytest.raises(RuntimeError, match="reset"):
        env.write_replay(tmp_path)
    env.reset(seed=1)
    blocker = tmp_path / "file"
    blocker.write_text("")
    with pytest.raises(OSError, match=str(blocker)):
        env.write_replay(blocker / "replay")


def finished_single():
    env = TulipArenaEnv(opponents=["simple"], width=5, height=5, max_ticks=3)
    env.reset(seed=0)
    for _ in range(3):
        *_, terminated, truncated, _ = env.step(0)
        if terminated or truncated:
            return env
    raise AssertionError("the round did not end at its tick limit")


def finished_parallel():
    env = tulip_arena_env.parallel_env(max_ticks=2)
    env.reset(seed=0)
    while env.agents:
        env.step({agent: 0 for agent in env.agents})
    return env


@pytest.mark.parametrize("make, action", [(finished_single, 0), (finished_parallel, {})])
def test_step_after_the_end_raises(make, action):
    env = make()
    with pytest.raises(RuntimeError, match="reset"):
        env.step(action)


def test_fuzzed_entry_points_raise_only_python_errors():
    rng = np.random.default_rng(99)
    env = TulipArenaVectorEnv(num_envs=2, learners=2, opponents=["random"])
    env.reset(seed=3)
    batch = env._batch
    for _ in range(300):
        size = int(rng.integers(0, 6))
        actions = rng.integers(-3, 9, size=size)
        try:
            batch.step(actions, autoreset=bool(rng.integers(2)))
        except ValueError:
            pass
        width, height = (int(value) for value in rng.integers(-1, 6, size=2))
        rows = ["".join(rng.choice(list("+#.x"), size=max(width, 0))) for _ in range(max(height, 0))]
        players = [(int(i), int(rng.integers(-1, 6)), int(rng.integers(-1, 6)), bool(rng.integers(2)))
                   for i in range(1, int(rng.integers(0, 6)))]
        bombs = [tuple(int(value) for value in rng.integers(-2, 10, size=4)) for _ in range(int(rng.integers(0, 4)))]
        try:
            _core.encode_view(width=width, height=height, rows=rows, players=players, bombs=bombs,
                              self_id=int(rng.integers(-1, 6)), blast=int(rng.integers(0, 4)), max_bombs=1,
                              danger=bool(rng.integers(2)))
        except ValueError:
            pass
    for seed in (0, 2**64 - 1):
        env.reset(seed=seed)
