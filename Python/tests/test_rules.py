"""The environments take their rules and players from the arena's own table and registry."""

import dataclasses
import subprocess

import pytest

import tulip_arena_env
from tulip_arena_env import rules


def test_every_rule_of_the_arena_is_an_option_with_its_default():
    fields = {field.name: field for field in dataclasses.fields(rules.GameRules)}
    for name, knob in rules.RULE_KNOBS.items():
        assert name in fields, f"{knob['flag']} has no field of GameRules"
        assert fields[name].default == knob["default"], name


def test_the_rules_table_is_the_arenas(arena_binary):
    help_text = subprocess.run([arena_binary, "--help"], capture_output=True, text=True, check=True).stdout
    for knob in rules.RULE_KNOBS.values():
        assert knob["flag"] in help_text
        assert knob["help"] in help_text


@pytest.mark.parametrize("name", sorted(rules.RULE_KNOBS))
def test_each_rule_holds_to_its_range(name):
    knob = rules.RULE_KNOBS[name]
    for value in (knob["low"], knob["high"]):
        assert getattr(rules.GameRules(**{name: value}), name) == value
    for value in (knob["low"] - 1, knob["high"] + 1):
        with pytest.raises(ValueError, match=f"{name} must be {knob['low']} to {knob['high']}"):
            rules.GameRules(**{name: value})


def test_the_builtin_players_are_the_registrys_and_each_plays():
    assert set(rules.BUILTIN_PLAYERS) >= {"idle", "random", "simple", "search"}
    for name in rules.BUILTIN_PLAYERS:
        env = tulip_arena_env.TulipArenaEnv(opponents=[name], max_ticks=3)
        env.reset(seed=1)
        env.step(0)
        env.close()
