"""A policy deployed with tulip-arena-bot plays an arena match move for move as it plays the environment."""

import json
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile

import pytest

from tulip_arena_env import TulipArenaEnv
from tulip_arena_env.policy_bot import main as bot_main

from policies import busy
from replay import read_replay, sent_codes

POLICY = f"{pathlib.Path(__file__).with_name('policies.py')}:busy"


def reachable_in_sandbox(path):
    """Whether a sandboxed bot, started as another user, can reach the file: the
    sandbox has its own /tmp, and a private folder on the way shuts it out."""
    path = pathlib.Path(path).resolve()
    if path.is_relative_to("/tmp"):
        return False
    return all(os.stat(folder).st_mode & stat.S_IXOTH for folder in path.parents)


def sandbox_options():
    """The match runs the deployed bot in its sandbox, as a user's does, unless the
    checkout itself is out of the sandbox's reach: under /tmp, which the sandbox
    replaces with its own, or below a private folder such as /root when the
    arena runs as root (docs/protocol.md says so). The bot then needs what a user
    with such a checkout needs, --no-sandbox; what is tested here is the policy's
    play, the sandbox's own tests are elsewhere."""
    needed = [sys.executable, __file__, pathlib.Path(bot_main.__code__.co_filename)]
    return [] if all(reachable_in_sandbox(path) for path in needed) else ["--no-sandbox"]


@pytest.fixture
def open_folder():
    """A folder every user may pass through, for the bot and the match: the arena
    starts a sandboxed bot as another user, and pytest's own folders are private."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="tulip-arena-bot-"))
    folder.chmod(0o755)
    yield folder
    shutil.rmtree(folder)


CASES = {
    "against simple and random, default rules": (9, ["simple", "random"], {}, ["--host", "127.0.0.40"]),
    "against search with the danger plane and two bombs": (
        4, ["search"], dict(max_bombs=2, danger=True, search_budget=200),
        ["--max-bombs", "2", "--search-budget", "200", "--host", "127.0.0.41"]),
}


@pytest.mark.parametrize("seed, opponents, options, arena_options", CASES.values(), ids=CASES.keys())
def test_deployed_policy_plays_the_arena_as_in_the_environment(arena_binary, open_folder, seed, opponents, options,
                                                              arena_options):
    bot = open_folder / "policy-bot"
    bot_options = ["--danger"] if options.get("danger") else []
    bot_options += ["--max-bombs", str(options.get("max_bombs", 1))]
    assert bot_main([POLICY, "--out", str(bot)] + bot_options) == 0
    command = [str(arena_binary), "--seed", str(seed), "--rounds", "3", "--tick-ms", "400", "--no-watch",
               "--out", str(open_folder / "run"), "--bot", f"exec:{bot}"]
    for opponent in opponents:
        command += ["--bot", opponent]
    finished = subprocess.run(command + arena_options + sandbox_options(), capture_output=True, text=True,
                              timeout=600)
    assert finished.returncode == 0, finished.stdout + finished.stderr
    results = json.loads((open_folder / "run" / "results.json").read_text())
    assert results["players"][0]["joined"], finished.stdout
    _, rounds = read_replay(open_folder / "run" / "replay.jsonl")

    env = TulipArenaEnv(opponents=opponents, seat=1, **options)
    compared = 0
    for played in rounds:
        observation, _ = env.reset(seed=seed) if played["round"] == 0 else env.reset()
        for tick in played["ticks"]:
            action = busy(observation)
            recorded = sent_codes(tick, len(opponents) + 1)
            assert recorded[0] == action, f"round {played['round']} tick {env.state_dict()['tick'] + 1}"
            observation, _, terminated, truncated, info = env.step(action)
            assert info["actions"].tolist() == recorded
            compared += 1
            if terminated or truncated:
                break
    assert compared >= 10


def test_writing_a_bot_with_a_bad_policy_names_it(tmp_path, capsys):
    for policy in ("no-colon", f"{tmp_path}/missing.py:act", f"{POLICY.rpartition(':')[0]}:absent"):
        with pytest.raises(SystemExit):
            bot_main([policy, "--out", str(tmp_path / "bot")])
        assert "policy" in capsys.readouterr().err
    assert not (tmp_path / "bot").exists()
