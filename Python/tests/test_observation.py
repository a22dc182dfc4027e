"""The observation planes and the action mask, against the engine's state and the protocol's view."""

import numpy as np
import pytest

import tulip_arena_env
from tulip_arena_env import PLANES, _core

from play import masked_choice

BLAST = 2


def expected_planes(state, self_id):
    """The planes from a state dict, written out plainly (no danger plane)."""
    height, width = state["height"], state["width"]
    planes = np.zeros((7, height, width), dtype=np.uint8)
    for y, row in enumerate(state["rows"]):
        for x, tile in enumerate(row):
            planes[0, y, x] = tile == "+"
            planes[1, y, x] = tile == "#"
    for x, y, timer, _owner in state["bombs"]:
        planes[2, y, x] = min(timer, 255)
    players = state["players"]
    for k in range(len(players)):
        player_id, x, y, alive = players[(self_id - 1 + k) % len(players)]
        if alive:
            planes[3 + k, y, x] = 1
    return planes


def protocol_view(state, self_id):
    """What a bot rebuilds from one tick's message: every listed player, bombs it laid marked as its own."""
    bombs = [(x, y, timer, self_id if owner == self_id else 0) for x, y, timer, owner in state["bombs"]]
    return dict(width=state["width"], height=state["height"], rows=state["rows"], players=state["players"],
                bombs=bombs)


@pytest.mark.parametrize("danger", [False, True])
def test_planes_and_masks_over_seeded_random_play(danger):
    env = tulip_arena_env.parallel_env(learners=3, opponents=["simple"], danger=danger)
    rng = np.random.default_rng(11)
    observations, _ = env.reset(seed=21)
    checked = 0
    for _ in range(400):
        if not env.agents:
            observations, _ = env.reset()
        state = env.state_dict()
        for agent, observation in observations.items():
            self_id = int(agent.split("_")[1])
            planes = observation["observation"]
            assert planes.shape[0] == (8 if danger else 7)
            np.testing.assert_array_equal(planes[:7], expected_planes(state, self_id))
            view_planes, view_mask = _core.encode_view(**protocol_view(state, self_id), self_id=self_id,
                                                       blast=BLAST, max_bombs=1, danger=danger)
            np.testing.assert_array_equal(view_planes, planes)
            np.testing.assert_array_equal(view_mask, observation["action_mask"])
            checked += 1
        actions = {agent: int(masked_choice(rng, observations[agent]["action_mask"])) for agent in env.agents}
        observations, *_ = env.step(actions)
    assert checked > 400


CORRIDOR = ["+++++++++", "+.......+", "+++++++++"]
PLAYERS = [(1, 1, 1, True), (2, 7, 1, True)]

DANGER_CASES = {
    "no bombs": (CORRIDOR, [], [0, 0, 0, 0, 0, 0, 0, 0, 0]),
    "one bomb reaches two tiles each way, walls stop it": (CORRIDOR, [(4, 1, 3, 0)], [0, 0, 3, 3, 3, 3, 3, 0, 0]),
    "a chain sets off the later bomb at the earlier one's time":
        (CORRIDOR, [(3, 1, 2, 0), (5, 1, 6, 0)], [0, 2, 2, 2, 2, 2, 2, 2, 0]),
    "the earlier blast wins where two reach": (CORRIDOR, [(2, 1, 5, 0), (6, 1, 1, 0)], [0, 5, 5, 5, 1, 1, 1, 1, 0]),
    "a block stops the blast and is reached":
        (["+++++++++", "+...#...+", "+++++++++"], [(2, 1, 4, 0)], [0, 4, 4, 4, 4, 0, 0, 0, 0]),
}


@pytest.mark.parametrize("rows, bombs, expected", DANGER_CASES.values(), ids=DANGER_CASES.keys())
def test_danger_plane(rows, bombs, expected):
    planes, _ = _core.encode_view(width=9, height=3, rows=rows, players=PLAYERS, bombs=bombs, self_id=1,
                                  blast=BLAST, max_bombs=1, danger=True)
    assert planes[PLANES.index("danger"), 1].tolist() == expected
    assert planes[PLANES.index("danger"), 0].sum() == 0


MASK_CASES = {
    "open corridor: stay, right, bomb": ([], PLAYERS, 1, [1, 0, 0, 0, 1, 1]),
    "own bomb underfoot: no second bomb, no move onto it": ([(1, 1, 5, 1)], PLAYERS, 1, [1, 0, 0, 0, 1, 0]),
    "a bomb ahead blocks the move": ([(2, 1, 5, 0)], PLAYERS, 1, [1, 0, 0, 0, 0, 1]),
    "own bomb elsewhere uses up max bombs": ([(5, 1, 5, 1)], PLAYERS, 1, [1, 0, 0, 0, 1, 0]),
    "a player ahead blocks the move": ([], [(1, 1, 1, True), (2, 2, 1, True)], 1, [1, 0, 0, 0, 0, 1]),
    "a dead player may only stay": ([], [(1, 1, 1, False), (2, 7, 1, True)], 1, [1, 0, 0, 0, 0, 0]),
}


@pytest.mark.parametrize("bombs, players, self_id, expected", MASK_CASES.values(), ids=MASK_CASES.keys())
def test_action_mask(bombs, players, self_id, expected):
    _, mask = _core.encode_view(width=9, height=3, rows=CORRIDOR, players=players, bombs=bombs, self_id=self_id,
                                blast=BLAST, max_bombs=1, danger=False)
    assert mask.tolist() == expected


def test_others_follow_in_turn_order_after_self():
    players = [(1, 1, 1, True), (2, 3, 1, True), (3, 5, 1, False), (4, 7, 1, True)]
    planes, _ = _core.encode_view(width=9, height=3, rows=CORRIDOR, players=players, bombs=[], self_id=2,
                                  blast=BLAST, max_bombs=1, danger=False)
    # self 2, then 3 (dead: empty), 4, 1
    assert [int(np.flatnonzero(planes[k, 1]).sum()) for k in range(3, 7)] == [3, 0, 7, 1]
