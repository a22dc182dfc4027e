/* A hunter for sparring: it walks at the nearest opponent and bombs it as
 * soon as the opponent stands in its blast and a way out is open; with no
 * walk to an opponent it bombs the blocks in its way. It leaves tiles a blast
 * will reach like any careful bot. */
#include "sparring.h"

#include <stddef.h>

/* A tile from which a bomb would reach an opponent. */
static int InLineOfARival(int tile, int steps, void *context) {
    (void)steps, (void)context;
    const int x = tile % board.width, y = tile / board.width;
    for (int i = 0; i < board.players; ++i) {
        const int dx = board.player[i].x - x, dy = board.player[i].y - y;
        if ((dx != 0 && dy != 0) || dx * dx + dy * dy > BLAST * BLAST) continue;
        const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
        int open = 1;
        for (int step = 1; step < (dx != 0 ? dx * sx : dy * sy); ++step)
            if (Tile(&board, x + sx * step, y + sy * step) != '.') open = 0;
        if (open) return 1;
    }
    return 0;
}

static int HitsABlock(int tile, int steps, void *context) {
    (void)steps, (void)context;
    return WorthABomb(&board, tile % board.width, tile / board.width);
}

/* Whether a bomb laid now leaves a way out. */
static int CanBombHere(void) {
    static struct Board bombed;
    WithOwnBomb(&board, &bombed);
    int *reached = TileArray(1);
    Forecast(&bombed, reached);
    return Escape(&bombed, reached, board.x, board.y, NULL, NULL) >= 0;
}

static const char *Decide(void) {
    int *reached = TileArray(0);
    Forecast(&board, reached);
    const int here = board.y * board.width + board.x;
    if (reached[here] != SAFE) return Flee(reached);
    if (myBombX < 0 && InLineOfARival(here, 0, NULL) && CanBombHere()) return "BOMB";
    int move = Escape(&board, reached, board.x, board.y, InLineOfARival, NULL);
    if (move >= 0) return kMoveNames[move];
    if (myBombX < 0 && WorthABomb(&board, board.x, board.y) && CanBombHere()) return "BOMB";
    move = Escape(&board, reached, board.x, board.y, HitsABlock, NULL);
    return move < 0 ? NULL : kMoveNames[move];
}

int main(int argc, char **argv) {
    return Play(argc, argv, "Hunter", Decide);
}
