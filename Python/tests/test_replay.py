"""Episodes written as the arena's replay.jsonl: the arena's own check passes them, its page plays them, and they
hold, tick by tick, the games the environments played."""

import html
import json
import re
import shutil
import subprocess

import gymnasium
import numpy as np
import pytest

import tulip_arena_env
from tulip_arena_env import TulipArenaVectorEnv

from play import masked_choice
from replay import apply_tick, read_replay

CHROMIUM = "/usr/bin/chromium"


class Played:
    """One environment stepped with seeded random legal actions, the recorded game's
    states kept by (round, tick) as the environment reported them."""

    def __init__(self, env, game=None):
        self.env, self.game = env, game
        self.states = {}
        self.rng = np.random.default_rng(5)

    def state(self):
        env = self.env.unwrapped
        return env.state_dict() if self.game is None else env.state_dict(self.game)

    def keep(self):
        state = self.state()
        self.states[(state["round"], state["tick"])] = (state["rows"], state["players"])


class PlayedParallel(Played):
    def start(self, seed):
        self.observations, _ = self.env.reset(seed=seed) if seed is not None else self.env.reset()
        self.keep()

    def step(self):
        actions = {agent: int(masked_choice(self.rng, self.observations[agent]["action_mask"]))
                   for agent in self.env.agents}
        self.observations, *_ = self.env.step(actions)
        self.keep()
        return not self.env.agents


class PlayedSingle(Played):
    def start(self, seed):
        self.observation, _ = self.env.reset(seed=seed)
        self.keep()

    def step(self):
        self.observation, _, terminated, truncated, _ = self.env.step(
            int(masked_choice(self.rng, self.observation["action_mask"])))
        self.keep()
        return terminated or truncated


class PlayedVector(Played):
    """Steps every game; an episode is the recorded game's. Its autoreset step starts the next one."""

    def start(self, seed):
        if seed is not None:
            self.observations, _ = self.env.reset(seed=seed)
        else:
            self.observations, *_ = self.env.step(np.zeros(self.env.num_envs, dtype=np.int64))
        self.keep()

    def step(self):
        actions = masked_choice(self.rng, self.observations["action_mask"])
        self.observations, _, terminations, truncations, _ = self.env.step(actions)
        self.keep()
        return terminations[self.game] or truncations[self.game]


ENVS = {
    "PettingZoo Parallel, two learners": lambda: PlayedParallel(
        tulip_arena_env.parallel_env(learners=2, opponents=["simple", "random"], record_replay=True)),
    "Gymnasium single-agent on changed rules": lambda: PlayedSingle(gymnasium.make(
        "TulipArena-v0", opponents=["random", "search"], record_replay=True, width=9, height=9, blocks=0.4,
        bomb_timer=5, blast=3, max_bombs=2, max_ticks=150, search_budget=400)),
    "vector env, its second game": lambda: PlayedVector(
        TulipArenaVectorEnv(num_envs=3, opponents=["random", "simple"], record_game=1), game=1),
}


def play_episodes(played, seed, episodes):
    for episode in range(episodes):
        played.start(seed if episode == 0 else None)
        while not played.step():
            pass


def check_replay(arena_binary, path):
    return subprocess.run([str(arena_binary), "--check-replay", str(path)], capture_output=True, text=True,
                          timeout=60)


def recorded_states(path):
    """Every (round, tick) state the replay holds, rebuilt from its lines."""
    _, rounds = read_replay(path)
    states = {}
    for played in rounds:
        rows, players = played["rows"], played["players"]
        states[(played["round"], 0)] = (rows, players)
        for tick, line in enumerate(played["ticks"], start=1):
            rows, players = apply_tick(rows, players, line)
            states[(played["round"], tick)] = (rows, players)
    return rounds, states


@pytest.mark.parametrize("make", ENVS.values(), ids=ENVS.keys())
def test_recorded_episodes_pass_the_arena_check_and_hold_the_played_ticks(arena_binary, tmp_path, make):
    played = make()
    play_episodes(played, seed=31, episodes=3)
    path = played.env.unwrapped.write_replay(tmp_path / "replay")
    assert path == tmp_path / "replay" / "replay.jsonl"

    checked = check_replay(arena_binary, path)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert "replay matches: 3 rounds" in checked.stdout
    rounds, states = recorded_states(path)
    assert [played_round["round"] for played_round in rounds] == [0, 1, 2]
    for key, state in played.states.items():
        assert states[key] == state, f"round {key[0]} tick {key[1]}"


def test_an_episode_still_running_is_written_up_to_its_last_tick(arena_binary, tmp_path):
    played = ENVS["PettingZoo Parallel, two learners"]()
    played.start(seed=4)
    for _ in range(5):
        assert not played.step()
    path = played.env.write_replay(tmp_path, page=True)
    checked = check_replay(arena_binary, path)
    assert checked.returncode == 1 and "truncated after round 0 tick 5" in checked.stdout, checked.stdout
    assert (tmp_path / "replay.html").is_file()

    # Written again once the episode ended, the round is whole: the rest of it
    # played out when the learners fell before it ended.
    while not played.step():
        pass
    played.env.write_replay(tmp_path)
    checked = check_replay(arena_binary, path)
    assert checked.returncode == 0, checked.stdout
    _, states = recorded_states(path)
    assert all(states[key] == state for key, state in played.states.items())


def test_a_reset_with_a_seed_starts_the_replay_again(arena_binary, tmp_path):
    played = ENVS["PettingZoo Parallel, two learners"]()
    play_episodes(played, seed=8, episodes=2)
    play_episodes(played, seed=9, episodes=1)
    path = played.env.write_replay(tmp_path)
    header, rounds = read_replay(path)
    assert (header["seed"], header["rules"]["rounds"], len(rounds)) == (9, 1, 1)
    assert check_replay(arena_binary, path).returncode == 0


def element_text(dom, element_id):
    match = re.search(rf'id="{element_id}"[^>]*>(.*?)</', dom, re.S)
    return html.unescape(re.sub(r"<[^>]+>", "", match.group(1))).strip() if match else None


def test_the_page_plays_the_recorded_match_in_headless_chromium(tmp_path):
    if shutil.which(CHROMIUM) is None:
        pytest.fail(f"{CHROMIUM} is missing: the page test needs Chromium; run scripts/setup")
    played = ENVS["PettingZoo Parallel, two learners"]()
    play_episodes(played, seed=12, episodes=2)
    played.env.write_replay(tmp_path, page=True)
    _, rounds = read_replay(tmp_path / "replay.jsonl")
    page = tmp_path / "replay.html"
    dom = subprocess.run(
        [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-crash-reporter",
         f"--user-data-dir={tmp_path / 'profile'}", "--window-size=1280,800", "--virtual-time-budget=2000",
         "--dump-dom", f"file://{page}#round=2&tick=3"],
        capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL, start_new_session=True).stdout
    assert element_text(dom, "tick") == f"Round 2 \u00b7 Tick 3 / {len(rounds[1]['ticks'])}", dom[-2000:]
    drawn = json.loads(html.unescape(re.search(r'data-drawn="([^"]*)"', dom).group(1)))
    rows, players = recorded_states(tmp_path / "replay.jsonl")[1][(1, 3)]
    assert (drawn["round"], drawn["tick"], drawn["width"], drawn["height"]) == (1, 3, len(rows[0]), len(rows))
    assert drawn["players"] == [{"id": player_id, "x": x, "y": y} for player_id, x, y, alive in players if alive]
