/* What the sparring bots share: the protocol loop, the board as one tick's
 * message showed it, and the blast forecast every one of them plans with.
 * The rules' numbers are the arena's defaults; a bot learns no others. */
#ifndef SPARRING_H
#define SPARRING_H

#define BLAST 2      /* --blast: tiles a blast reaches each way */
#define FUSE 8       /* --bomb-timer: ticks from laying a bomb to its blast */
#define SAFE 1000000 /* "no blast reaches this tile" */
#define MAX_ITEMS 64

struct Item { int x, y, value; }; /* a player (value: id) or a bomb (value: ticks left) */

struct Board {
    int width, height, x, y, players, bombs;
    char *map; /* width * height tiles, row 0 first */
    struct Item player[MAX_ITEMS], bomb[MAX_ITEMS];
};

extern const int kDx[4], kDy[4];
extern const char *kMoveNames[4];

/* The board of the newest message and the own bomb, while it still lies there. */
extern struct Board board;
extern int myBombX, myBombY;

char Tile(const struct Board *b, int x, int y);
int BombAt(const struct Board *b, int x, int y);
int PlayerAt(const struct Board *b, int x, int y);
/* Floor with no bomb and no other player: a move onto it is accepted. */
int Walkable(const struct Board *b, int x, int y);
/* Calls visit(x, y, value, context) for every tile a bomb at (x, y) covers. */
void Blast(const struct Board *b, int x, int y, int value, void (*visit)(int, int, int, void *), void *context);
/* reached[tile]: after how many actions from now a blast covers it (SAFE when
 * none will); chained bombs go off with the first blast that reaches them. */
void Forecast(const struct Board *b, int *reached);
/* Steps over walkable floor from (x, y) to every tile, -1 where none leads. */
void Distances(const struct Board *b, int x, int y, int *steps);
/* The first move (0-3) of a shortest walk from (x, y) that never stands
 * where a blast arrives and ends on a tile no blast reaches and for which
 * accept(tile, steps, context) holds (NULL: any); -1 when there is none. */
int Escape(const struct Board *b, const int *reached, int x, int y, int (*accept)(int, int, void *), void *context);
/* The move out of a coming blast on the board, any free step when no way
 * out is left (it beats waiting); NULL when no step is free. */
const char *Flee(const int *reached);
/* Whether a bomb at (x, y) would hit a block or another player. */
int WorthABomb(const struct Board *b, int x, int y);
/* The board with a bomb laid on the own tile now, every other fuse one tick shorter. */
void WithOwnBomb(const struct Board *from, struct Board *to);

/* A per-tile array owned by this module (slots 0 to 7), sized with the map. */
int *TileArray(int slot);

/* Connects, names the bot and answers every tick with decide()'s action (NULL
 * to pass with WAIT) until the match ends; returns the exit status. */
int Play(int argc, char **argv, const char *name, const char *(*decide)(void));

#endif
