/* A careful bomber for sparring: it forecasts every blast, chains included,
 * never stands where one arrives, and bombs only blocks, and only when it can
 * reach a tile out of the blast before any opponent can reach it and out of
 * every opponent's blast reach. It never bombs an opponent. */
#include "sparring.h"

#include <stdlib.h>

struct Rivals { const int *nearest; };

/* A tile no opponent gets to first and none stands in line to bomb. */
static int OutOfReach(int tile, int steps, void *context) {
    const struct Rivals *rivals = context;
    const int x = tile % board.width, y = tile / board.width;
    for (int i = 0; i < board.players; ++i)
        if (abs(board.player[i].x - x) + abs(board.player[i].y - y) <= BLAST) return 0;
    return rivals->nearest[tile] < 0 || rivals->nearest[tile] > steps + 1;
}

static int HitsABlock(int tile, int steps, void *context) {
    (void)steps, (void)context;
    const int x = tile % board.width, y = tile / board.width;
    for (int d = 0; d < 4; ++d)
        for (int step = 1; step <= BLAST; ++step) {
            const char kind = Tile(&board, x + kDx[d] * step, y + kDy[d] * step);
            if (kind == '#') return 1;
            if (kind == '+') break;
        }
    return 0;
}

/* Steps from the nearest opponent to every tile. */
static void NearestRival(int *nearest) {
    const int tiles = board.width * board.height;
    int *steps = TileArray(2);
    for (int i = 0; i < tiles; ++i) nearest[i] = -1;
    for (int p = 0; p < board.players; ++p) {
        Distances(&board, board.player[p].x, board.player[p].y, steps);
        for (int i = 0; i < tiles; ++i)
            if (steps[i] >= 0 && (nearest[i] < 0 || steps[i] < nearest[i])) nearest[i] = steps[i];
    }
}

static const char *Decide(void) {
    int *reached = TileArray(0), *nearest = TileArray(1);
    Forecast(&board, reached);
    const int here = board.y * board.width + board.x;
    if (reached[here] != SAFE) return Flee(reached);
    if (myBombX < 0 && HitsABlock(here, 0, NULL)) {
        static struct Board bombed;
        WithOwnBomb(&board, &bombed);
        NearestRival(nearest);
        Forecast(&bombed, reached);
        struct Rivals rivals = {nearest};
        if (Escape(&bombed, reached, board.x, board.y, OutOfReach, &rivals) >= 0) return "BOMB";
        Forecast(&board, reached);
    }
    const int move = Escape(&board, reached, board.x, board.y, HitsABlock, NULL);
    return move < 0 ? NULL : kMoveNames[move];
}

int main(int argc, char **argv) {
    return Play(argc, argv, "Careful", Decide);
}
