"""The PettingZoo AEC interface: the Parallel one, its agents taking turns."""

from __future__ import annotations

from pettingzoo.utils import wrappers
from pettingzoo.utils.conversions import parallel_to_aec

from .parallel import parallel_env


def env(**kwargs):
    """As parallel_env(**kwargs); the actions of one tick are collected from every
    agent in turn and played together, as the arena plays them."""
    aec = parallel_to_aec(parallel_env(**kwargs))
    return wrappers.OrderEnforcingWrapper(aec)
