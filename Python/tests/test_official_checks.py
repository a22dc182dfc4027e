"""The official PettingZoo and Gymnasium checks, over the settings that change the spaces or the seats."""

import gymnasium
import pytest
from gymnasium.utils.env_checker import check_env
from pettingzoo.test import api_test, parallel_api_test, parallel_seed_test

import tulip_arena_env

MULTI_AGENT_CASES = {
    "four learners": dict(),
    "two learners against simple and random": dict(learners=2, opponents=["simple", "random"]),
    "danger plane, small map": dict(danger=True, width=7, height=7, blocks=0.3),
    "three learners against search": dict(learners=3, opponents=["search"], search_budget=200),
}


@pytest.mark.parametrize("options", MULTI_AGENT_CASES.values(), ids=MULTI_AGENT_CASES.keys())
def test_parallel_api(options):
    parallel_api_test(tulip_arena_env.parallel_env(**options), num_cycles=2000)


@pytest.mark.parametrize("options", MULTI_AGENT_CASES.values(), ids=MULTI_AGENT_CASES.keys())
def test_parallel_seed(options):
    parallel_seed_test(lambda: tulip_arena_env.parallel_env(**options))


@pytest.mark.parametrize("options", MULTI_AGENT_CASES.values(), ids=MULTI_AGENT_CASES.keys())
def test_aec_api(options):
    api_test(tulip_arena_env.env(**options), num_cycles=2000)


SINGLE_AGENT_CASES = {
    "against three simple": dict(),
    "against random, second seat": dict(opponents=["random"], seat=2),
    "danger plane against idle and search": dict(opponents=["idle", "search"], danger=True, search_budget=200),
}


@pytest.mark.parametrize("options", SINGLE_AGENT_CASES.values(), ids=SINGLE_AGENT_CASES.keys())
def test_gymnasium_check_env(options):
    check_env(gymnasium.make("TulipArena-v0", **options).unwrapped, skip_render_check=False)
