"""Reads the arena's replay.jsonl (version 3) back into per-tick states, for the determinism tests."""

import json

LETTER_CODES = {"-": 0, "U": 1, "D": 2, "L": 3, "R": 4, "B": 5}


def read_replay(path):
    """The header and the rounds: each with its map rows, the players at its start
    [(id, x, y, alive)], its tick lines and its end line."""
    header, rounds = None, []
    for line in open(path, encoding="utf-8"):
        entry = json.loads(line)
        kind = entry.get("type")
        if kind == "header":
            header = entry
        elif kind == "round":
            players = [(p["id"], p["x"], p["y"], p["alive"]) for p in entry["players"]]
            rounds.append({"round": entry["round"], "rows": entry["map"], "players": players, "ticks": [],
                           "end": None})
        elif kind == "roundEnd":
            rounds[-1]["end"] = entry
        elif kind is None:
            rounds[-1]["ticks"].append(entry)
    return header, rounds


def sent_codes(tick, players):
    """The action code each player sent in a tick line (refused ones included)."""
    letters = tick.get("actions", "").ljust(players, "-")
    return [LETTER_CODES[letter.upper()] for letter in letters]


def apply_tick(rows, players, tick):
    """The map rows and players after a tick line, from those before it."""
    rows = [list(row) for row in rows]
    for x, y, tile in tick.get("tiles", []):
        rows[y][x] = tile
    by_id = {player[0]: list(player) for player in players}
    for player_id, x, y in tick.get("moved", []):
        by_id[player_id][1:3] = [x, y]
    for death in tick.get("deaths", []):
        by_id[death["id"]][3] = False
    return ["".join(row) for row in rows], [tuple(by_id[player_id]) for player_id in sorted(by_id)]
