/* A pessimistic lookahead for sparring: it plays its six actions against
 * every joint action of the nearest opponents on the rules (two ticks deep
 * against one opponent in reach, one tick against two) and takes the action
 * whose worst outcome is best. An outcome is judged on the board it leaves:
 * death, then whether it still has a way out of every known blast, then the
 * opponents killed or left without one, the blocks its bombs took and the
 * walk to the next place worth a bomb. Opponents out of reach stand still. */
#include "sparring.h"

#include <stdlib.h>
#include <string.h>

#define ACTIONS 6 /* waiting, the four moves, a bomb */
#define REACH 6   /* steps within which an opponent's actions are branched on */

struct World {
    struct Board board;        /* player[0] is this bot, the others follow */
    int alive[MAX_ITEMS];
    int owner[MAX_ITEMS];      /* per bomb: the player index that laid it, -1 unknown */
    int blocks, kills;         /* what this bot's bombs did so far */
};

static void Move(int action, int *x, int *y) {
    if (action >= 1 && action <= 4) *x += kDx[action - 1], *y += kDy[action - 1];
}

static int Open(const struct World *w, int x, int y) {
    if (Tile(&w->board, x, y) != '.' || BombAt(&w->board, x, y) >= 0) return 0;
    for (int i = 0; i < w->board.players; ++i)
        if (w->alive[i] && w->board.player[i].x == x && w->board.player[i].y == y) return 0;
    return 1;
}

static int HasBomb(const struct World *w, int player) {
    for (int i = 0; i < w->board.bombs; ++i)
        if (w->owner[i] == player) return 1;
    return 0;
}

/* One tick on the rules: every action judged on the board as the tick found
 * it, timers, chained blasts, blocks cleared after them, deaths. */
static void Step(struct World *w, const int *action) {
    struct Board *b = &w->board;
    int tx[MAX_ITEMS], ty[MAX_ITEMS], valid[MAX_ITEMS];
    const int before = b->bombs;
    for (int i = 0; i < b->players; ++i) {
        tx[i] = b->player[i].x, ty[i] = b->player[i].y;
        Move(action[i], &tx[i], &ty[i]);
        valid[i] = w->alive[i] && action[i] >= 1 && action[i] <= 4 && Open(w, tx[i], ty[i]);
    }
    for (int i = 0; i < b->players; ++i)
        for (int j = i + 1; j < b->players; ++j)
            if (valid[i] && valid[j] && tx[i] == tx[j] && ty[i] == ty[j]) valid[i] = valid[j] = 0;
    for (int i = 0; i < b->players; ++i) {
        const int x = b->player[i].x, y = b->player[i].y;
        if (w->alive[i] && action[i] == 5 && BombAt(b, x, y) < 0 && !HasBomb(w, i) && b->bombs < MAX_ITEMS) {
            w->owner[b->bombs] = i;
            b->bomb[b->bombs++] = (struct Item){x, y, FUSE};
        } else if (valid[i]) {
            b->player[i].x = tx[i], b->player[i].y = ty[i];
        }
    }
    int exploding[MAX_ITEMS], count = 0, done[MAX_ITEMS] = {0};
    for (int i = 0; i < before; ++i)
        if (--b->bomb[i].value <= 0) exploding[count++] = i, done[i] = 1;
    static char covered[1 << 20];
    static int cover[MAX_ITEMS * (4 * BLAST + 1)], coverOwner[MAX_ITEMS * (4 * BLAST + 1)];
    int tiles = 0;
    for (int n = 0; n < count; ++n) {
        const struct Item bomb = b->bomb[exploding[n]];
        for (int d = -1; d < 4; ++d)
            for (int step = d < 0 ? 0 : 1; step <= (d < 0 ? 0 : BLAST); ++step) {
                const int x = bomb.x + (d < 0 ? 0 : kDx[d] * step), y = bomb.y + (d < 0 ? 0 : kDy[d] * step);
                const char kind = Tile(b, x, y);
                if (kind == '+') break;
                cover[tiles] = y * b->width + x, coverOwner[tiles++] = w->owner[exploding[n]];
                const int other = BombAt(b, x, y);
                if (other >= 0 && !done[other]) done[other] = 1, exploding[count++] = other;
                if (kind == '#') break;
            }
    }
    for (int t = 0; t < tiles; ++t) {
        if (b->map[cover[t]] == '#') {
            b->map[cover[t]] = '.';
            w->blocks += coverOwner[t] == 0;
        }
        covered[cover[t]] = 1;
    }
    for (int i = 0; i < b->players; ++i)
        if (w->alive[i] && covered[b->player[i].y * b->width + b->player[i].x]) {
            w->alive[i] = 0;
            w->kills += i != 0;
        }
    for (int t = 0; t < tiles; ++t) covered[cover[t]] = 0;
    int kept = 0;
    for (int i = 0; i < b->bombs; ++i)
        if (!done[i]) w->owner[kept] = w->owner[i], b->bomb[kept++] = b->bomb[i];
    b->bombs = kept;
}

/* The board as player `who` sees it: itself at (x, y), the others listed. */
static void ViewOf(const struct World *w, int who, struct Board *view) {
    view->width = w->board.width, view->height = w->board.height, view->map = w->board.map;
    view->x = w->board.player[who].x, view->y = w->board.player[who].y;
    view->players = 0;
    for (int i = 0; i < w->board.players; ++i)
        if (i != who && w->alive[i]) view->player[view->players++] = w->board.player[i];
    view->bombs = w->board.bombs;
    memcpy(view->bomb, w->board.bomb, (size_t)w->board.bombs * sizeof w->board.bomb[0]);
}

/* 2 when player `who` stands clear of every known blast, 1 when it can still get clear, else 0. */
static int Clear(const struct World *w, int who) {
    static struct Board view;
    ViewOf(w, who, &view);
    int *reached = TileArray(3);
    Forecast(&view, reached);
    if (reached[view.y * view.width + view.x] == SAFE) return 2;
    return Escape(&view, reached, view.x, view.y, NULL, NULL) >= 0;
}

static int Worth(int tile, int steps, void *context) {
    (void)steps;
    const struct Board *view = context;
    return WorthABomb(view, tile % view->width, tile / view->width);
}

static double Judge(const struct World *w) {
    if (!w->alive[0]) return -1e9;
    static const double kClear[3] = {-1e6, -20.0, 0.0};
    double value = kClear[Clear(w, 0)];
    value += 1e5 * w->kills + 100.0 * w->blocks;
    for (int i = 1; i < w->board.players; ++i)
        if (w->alive[i] && Clear(w, i) == 0) value += 3e4;
    static struct Board view;
    ViewOf(w, 0, &view);
    int *steps = TileArray(4), best = -1;
    if (!HasBomb(w, 0) && WorthABomb(&view, view.x, view.y)) best = 0;
    Distances(&view, view.x, view.y, steps);
    for (int i = 0; i < view.width * view.height && best != 0; ++i)
        if (steps[i] > 0 && (best < 0 || steps[i] < best) && Worth(i, 0, &view)) best = steps[i];
    return value - 3.0 * (best < 0 ? 50 : best);
}

static int rivals[2], rivalCount;

/* The worst over the rivals' joint actions of the best this bot can do, `depth` ticks deep. */
static double Worst(const struct World *w, int mine, int depth);

static double Best(const struct World *w, int depth) {
    double best = -1e18;
    for (int a = 0; a < ACTIONS; ++a) {
        const double value = Worst(w, a, depth);
        if (value > best) best = value;
    }
    return best;
}

static char *maps[3]; /* the root's map, then one per depth below it */
static size_t mapSize;

static double Worst(const struct World *w, int mine, int depth) {
    static struct World next[3];
    const int joint = rivalCount == 2 ? ACTIONS * ACTIONS : rivalCount == 1 ? ACTIONS : 1;
    double worst = 1e18;
    for (int j = 0; j < joint; ++j) {
        int action[MAX_ITEMS] = {0};
        action[0] = mine;
        if (rivalCount > 0) action[rivals[0]] = j % ACTIONS;
        if (rivalCount > 1) action[rivals[1]] = j / ACTIONS;
        struct World *after = &next[depth];
        *after = *w;
        after->board.map = maps[depth];
        memcpy(after->board.map, w->board.map, mapSize);
        Step(after, action);
        const double value = depth <= 1 || !after->alive[0] ? Judge(after) : Best(after, depth - 1);
        if (value < worst) worst = value;
    }
    return worst;
}

static const char *Decide(void) {
    const size_t tiles = (size_t)board.width * (size_t)board.height;
    if (tiles != mapSize) {
        for (int i = 0; i < 3; ++i)
            if (free(maps[i]), !(maps[i] = malloc(tiles))) exit(1);
        mapSize = tiles;
    }
    static struct World root;
    root.board = board;
    root.board.map = maps[0];
    memcpy(maps[0], board.map, tiles);
    root.board.players = 0;
    root.board.player[root.board.players++] = (struct Item){board.x, board.y, 0};
    for (int i = 0; i < board.players && root.board.players < MAX_ITEMS; ++i)
        root.board.player[root.board.players++] = board.player[i];
    for (int i = 0; i < root.board.players; ++i) root.alive[i] = 1;
    for (int i = 0; i < root.board.bombs; ++i) {
        root.owner[i] = -1;
        if (root.board.bomb[i].x == myBombX && root.board.bomb[i].y == myBombY) root.owner[i] = 0;
        const int standing = PlayerAt(&root.board, root.board.bomb[i].x, root.board.bomb[i].y);
        if (standing > 0) root.owner[i] = standing;
    }
    root.blocks = root.kills = 0;
    rivalCount = 0;
    for (int i = 1; i < root.board.players; ++i) {
        const int far = abs(root.board.player[i].x - board.x) + abs(root.board.player[i].y - board.y);
        if (far > REACH) continue;
        if (rivalCount < 2) {
            rivals[rivalCount++] = i;
        } else {
            const int other = rivals[1];
            const int otherFar = abs(root.board.player[other].x - board.x) + abs(root.board.player[other].y - board.y);
            if (far < otherFar) rivals[1] = i;
        }
    }
    const int depth = rivalCount <= 1 ? 2 : 1;
    /* Ties go to the way out of a coming blast, then to the first action. */
    int *reached = TileArray(5);
    Forecast(&board, reached);
    const int flee = reached[board.y * board.width + board.x] == SAFE
                         ? -1
                         : Escape(&board, reached, board.x, board.y, NULL, NULL);
    int chosen = flee + 1;
    double best = Worst(&root, chosen, depth);
    for (int a = 0; a < ACTIONS; ++a) {
        const double value = a == flee + 1 ? best : Worst(&root, a, depth);
        if (value > best) best = value, chosen = a;
    }
    static const char *kNames[ACTIONS] = {NULL, "UP", "DOWN", "LEFT", "RIGHT", "BOMB"};
    return kNames[chosen];
}

int main(int argc, char **argv) {
    return Play(argc, argv, "Maximin", Decide);
}
