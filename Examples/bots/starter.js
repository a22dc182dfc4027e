#!/usr/bin/env node
// A starter bot for the arena, in JavaScript for Node.js with its standard
// library only.
//
// It connects to the host and port it is given (arguments or ARENA_HOST and
// ARENA_PORT), names itself, and then answers each tick's state with one
// action: it leaves tiles a blast will reach, bombs blocks and opponents when
// it can get away, and otherwise walks to the next place worth a bomb.
// docs/protocol.md describes every line it reads and sends.
'use strict';

const net = require('net');

const NAME = 'Starter';
const BLAST = 2; // the arena's default --blast: tiles a blast reaches each way
const FUSE = 8;  // the arena's default --bomb-timer: ticks from laying a bomb to its blast
const MOVES = {UP: [0, -1], DOWN: [0, 1], LEFT: [-1, 0], RIGHT: [1, 0]};

const key = (x, y) => `${x},${y}`;

/** One tick's message: the map, where we are, the others and the bombs. */
class State {
  constructor() {
    this.width = this.height = this.x = this.y = 0;
    this.players = []; // [id, x, y] of the other alive players
    this.bombs = new Map(); // "x,y" -> ticks left
    this.rows = [];
  }

  tile(x, y) {
    if (y >= 0 && y < this.rows.length && x >= 0 && x < this.rows[y].length) {
      return this.rows[y][x];
    }
    return '+';
  }

  walkable(x, y) {
    const taken = this.players.some(([, px, py]) => px === x && py === y);
    return this.tile(x, y) === '.' && !this.bombs.has(key(x, y)) && !taken;
  }
}

/** Parses "x,y" into two whole numbers; null when it is not that. */
function position(text) {
  const parts = (text || '').split(',');
  const [x, y] = parts.map(Number);
  return parts.length === 2 && Number.isInteger(x) && Number.isInteger(y) ? [x, y] : null;
}

/** A State from one message's lines; null when they do not make one. */
function readState(lines) {
  const state = new State();
  let section = null;
  for (const line of lines) {
    const words = line.split(/\s+/).filter((word) => word !== '');
    if (section === 'PLAYERS' && line !== 'ENDPLAYERS') {
      const at = position(words[1]);
      if (!at || !Number.isInteger(Number(words[0]))) return null;
      state.players.push([Number(words[0]), at[0], at[1]]);
    } else if (section === 'BOMBS' && line !== 'ENDBOMBS') {
      const at = position(words[0]);
      if (!at || !Number.isInteger(Number(words[1]))) return null;
      state.bombs.set(key(at[0], at[1]), Number(words[1]));
    } else if (section === 'MAP' && line !== 'ENDMAP') {
      state.rows.push(line);
    } else if (line === 'PLAYERS' || line === 'BOMBS' || line === 'MAP') {
      section = line;
    } else if (line.startsWith('END')) {
      section = null;
    } else if (words.length === 2 && ['HEIGHT', 'WIDTH', 'X', 'Y'].includes(words[0])) {
      const value = Number(words[1]);
      if (!Number.isInteger(value)) return null;
      state[words[0].toLowerCase()] = value;
    }
  }
  return state.rows.length === state.height ? state : null;
}

/** The tiles a bomb at (x, y) covers: walls stop a blast, blocks take it. */
function blastTiles(state, x, y) {
  const tiles = [[x, y]];
  for (const [dx, dy] of Object.values(MOVES)) {
    for (let step = 1; step <= BLAST; ++step) {
      const tx = x + dx * step;
      const ty = y + dy * step;
      const tile = state.tile(tx, ty);
      if (tile === '+') break;
      tiles.push([tx, ty]);
      if (tile === '#') break;
    }
  }
  return tiles;
}

/**
 * For every tile a blast will reach: after how many of our moves it does.
 * A bomb listed with timer t goes off after our t-th action from now, and a
 * bomb in another's blast goes off with it.
 */
function danger(state, bombs) {
  const fuse = new Map(bombs);
  for (let changed = true; changed;) {
    changed = false;
    for (const [at, ticks] of fuse) {
      const [bx, by] = position(at);
      for (const [tx, ty] of blastTiles(state, bx, by)) {
        const other = key(tx, ty);
        if (fuse.has(other) && fuse.get(other) > ticks) {
          fuse.set(other, ticks);
          changed = true;
        }
      }
    }
  }
  const reached = new Map();
  for (const [at, ticks] of fuse) {
    const [bx, by] = position(at);
    for (const [tx, ty] of blastTiles(state, bx, by)) {
      const tile = key(tx, ty);
      reached.set(tile, Math.min(reached.has(tile) ? reached.get(tile) : ticks, ticks));
    }
  }
  return reached;
}

/**
 * The first move of a shortest walk to a tile `wanted` accepts, never
 * standing where a blast arrives; null when there is no such walk.
 */
function firstStep(state, start, reached, wanted) {
  const queue = [[start, null, 0]];
  const seen = new Set([key(...start)]);
  for (let head = 0; head < queue.length; ++head) {
    const [[x, y], move, steps] = queue[head];
    if (move && wanted([x, y])) return move;
    for (const [name, [dx, dy]] of Object.entries(MOVES)) {
      const next = [x + dx, y + dy];
      const tile = key(...next);
      const arrives = reached.has(tile) ? reached.get(tile) : steps + 2;
      if (seen.has(tile) || !state.walkable(...next) || arrives <= steps + 1) continue;
      seen.add(tile);
      queue.push([next, move || name, steps + 1]);
    }
  }
  return null;
}

function worthABomb(state, [x, y]) {
  const others = new Set(state.players.map(([, px, py]) => key(px, py)));
  return blastTiles(state, x, y).some(([tx, ty]) => state.tile(tx, ty) === '#' || others.has(key(tx, ty)));
}

class Bot {
  constructor() {
    this.myBomb = null; // where our last bomb lies, while it is still there
  }

  /** One action for this tick, or null to stay where we are. */
  decide(state) {
    const me = [state.x, state.y];
    if (this.myBomb && !state.bombs.has(this.myBomb)) this.myBomb = null;
    const reached = danger(state, state.bombs);
    const safe = (tile) => !reached.has(key(...tile));
    if (!safe(me)) return firstStep(state, me, reached, safe) || this.anyStep(state, me);
    if (this.myBomb === null && worthABomb(state, me)) {
      // Bomb only with a way out: the fuses burn one tick while we lay it.
      const after = new Map([...state.bombs].filter(([, ticks]) => ticks > 1).map(([at, ticks]) => [at, ticks - 1]));
      after.set(key(...me), FUSE);
      const withBomb = danger(state, after);
      if (firstStep(state, me, withBomb, (tile) => !withBomb.has(key(...tile)))) {
        this.myBomb = key(...me);
        return 'BOMB';
      }
    }
    return firstStep(state, me, reached, (tile) => safe(tile) && worthABomb(state, tile));
  }

  /** Trapped: any free tile beats waiting for the blast. */
  anyStep(state, [x, y]) {
    for (const [name, [dx, dy]] of Object.entries(MOVES)) {
      if (state.walkable(x + dx, y + dy)) return name;
    }
    return null;
  }
}

function main() {
  const host = process.argv[2] || process.env.ARENA_HOST || '127.0.0.1';
  const port = Number(process.argv[3] || process.env.ARENA_PORT || '54321');
  const connection = net.connect(port, host, () => connection.write(`NAME ${NAME}\n`));
  connection.setNoDelay(true);
  let bot = new Bot();
  let pending = '';
  let message = [];
  connection.on('data', (data) => {
    // A read may end inside a line or hold several messages: keep the
    // unfinished line for the next read, and answer only the newest state.
    const lines = (pending + data.toString('latin1')).split('\n');
    pending = lines.pop();
    let newest = null;
    for (const raw of lines) {
      const line = raw.replace(/\r$/, '');
      if (line === 'HEIGHT' || line.startsWith('HEIGHT ')) message = [];
      message.push(line);
      if (line === 'ENDMAP') {
        newest = readState(message);
        message = [];
      } else if (line === 'ENDOFROUND') {
        bot = new Bot();
        newest = null;
        message = [];
      }
    }
    // WAIT says "nothing this tick", so the tick need not wait for us.
    if (newest) connection.write(`${bot.decide(newest) || 'WAIT'}\n`);
  });
  connection.on('error', (error) => {
    console.error(`${NAME}: ${error.message}`);
    process.exitCode = 1;
  });
  // The match is over when the arena closes the connection.
  connection.on('end', () => connection.end());
}

main();
