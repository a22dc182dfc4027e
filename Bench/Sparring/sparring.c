/* Plays a bot's side of a match over a line-based TCP connection and supplies the board queries
   and searches that bots choose actions with. Received lines are parsed into the shared board, and
   once the newest message is complete the bot's decide callback runs and its answer is sent.
   Forecast fills the array of blast times that Escape and Flee read, so it has to run first.
   Distances and Escape share one scratch queue that is allocated when a WIDTH line arrives, so
   neither may run before that or inside the other, for instance from an accept callback. */
#define _POSIX_C_SOURCE 200809L
#include "sparring.h"

#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#define SLOTS 8

/* Up is y - 1 because row 0 is the top. The entries of kDx, kDy and kMoveNames must stay in the
   same order, since a direction index found by a search is sent as the name at that index. */
const int kDx[4] = {0, 0, -1, 1}, kDy[4] = {-1, 1, 0, 0};
const char *kMoveNames[4] = {"UP", "DOWN", "LEFT", "RIGHT"};

struct Board board;
int myBombX = -1, myBombY = -1;

/* The queue allocation holds two arrays of one entry per tile: the search queue, then Escape's
   step counts. A tile is queued at most once per search, so neither half overflows. An entry of
   firstMove means something only for tiles the current Escape has reached. */
static int *slots[SLOTS], *queue, *firstMove;
static int rows;

/* Off the board reads as '+', which stops a blast and cannot be walked on, so callers may probe
   neighbours without checking bounds. */
char Tile(const struct Board *b, int x, int y) {
    return x < 0 || y < 0 || x >= b->width || y >= b->height ? '+' : b->map[y * b->width + x];
}

int BombAt(const struct Board *b, int x, int y) {
    for (int i = 0; i < b->bombs; ++i)
        if (b->bomb[i].x == x && b->bomb[i].y == y) return i;
    return -1;
}

int PlayerAt(const struct Board *b, int x, int y) {
    for (int i = 0; i < b->players; ++i)
        if (b->player[i].x == x && b->player[i].y == y) return i;
    return -1;
}

int Walkable(const struct Board *b, int x, int y) {
    return Tile(b, x, y) == '.' && BombAt(b, x, y) < 0 && PlayerAt(b, x, y) < 0;
}

/* Visits the centre once, then walks each arm outwards. With BLAST 2 on open floor that is 1 + 4 *
   2 = 9 tiles; a '#' right beside the bomb cuts that arm to one tile, leaving 8. */
void Blast(const struct Board *b, int x, int y, int value, void (*visit)(int, int, int, void *), void *context) {
    visit(x, y, value, context);
    for (int d = 0; d < 4; ++d)
        for (int step = 1; step <= BLAST; ++step) {
            const int tx = x + kDx[d] * step, ty = y + kDy[d] * step;
            const char tile = Tile(b, tx, ty);
            if (tile == '+') break;
            visit(tx, ty, value, context);
            /* The block is hit itself but shields what lies behind it, so the visit comes before
               this break and after the one for '+'. */
            if (tile == '#') break;
        }
}

struct Chain { struct Board *board; int changed; int *reached; };

/* Fuses are only ever lowered, and only to a value another bomb already has, which is why
   Forecast's loop ends. */
static void Ignite(int x, int y, int ticks, void *context) {
    struct Chain *chain = context;
    const int i = BombAt(chain->board, x, y);
    if (i >= 0 && chain->board->bomb[i].value > ticks) chain->board->bomb[i].value = ticks, chain->changed = 1;
}

static void Reach(int x, int y, int ticks, void *context) {
    const struct Chain *chain = context;
    int *tile = &chain->reached[y * chain->board->width + x];
    if (ticks < *tile) *tile = ticks;
}

void Forecast(const struct Board *b, int *reached) {
    static struct Board chained;
    /* The chained fuses go into a copy so that the caller's bombs keep their own. The map pointer
       is still shared, but it is only read here. */
    chained = *b;
    struct Chain chain = {&chained, 1, reached};
    /* One pass may not be enough, because a bomb can be shortened after its own blast was
       followed. Take bombs in a row, two tiles apart, listed with fuses 8, 6, 2: the first pass
       gives 6, 2, 2, the second 2, 2, 2, and the third finds nothing to change. */
    while (chain.changed) {
        chain.changed = 0;
        for (int i = 0; i < chained.bombs; ++i)
            Blast(&chained, chained.bomb[i].x, chained.bomb[i].y, chained.bomb[i].value, Ignite, &chain);
    }
    for (int i = 0; i < b->width * b->height; ++i) reached[i] = SAFE;
    for (int i = 0; i < chained.bombs; ++i)
        Blast(&chained, chained.bomb[i].x, chained.bomb[i].y, chained.bomb[i].value, Reach, &chain);
}

void Distances(const struct Board *b, int x, int y, int *steps) {
    const int tiles = b->width * b->height;
    for (int i = 0; i < tiles; ++i) steps[i] = -1;
    int head = 0, tail = 0;
    queue[tail++] = y * b->width + x;
    /* The start is never tested with Walkable, so a search may begin on a bomb or on a listed
       player. */
    steps[queue[0]] = 0;
    while (head < tail) {
        const int at = queue[head++], ax = at % b->width, ay = at / b->width;
        for (int d = 0; d < 4; ++d) {
            const int nx = ax + kDx[d], ny = ay + kDy[d], next = ny * b->width + nx;
            if (!Walkable(b, nx, ny) || steps[next] >= 0) continue;
            steps[next] = steps[at] + 1;
            queue[tail++] = next;
        }
    }
}

int Escape(const struct Board *b, const int *reached, int x, int y, int (*accept)(int, int, void *), void *context) {
    const int tiles = b->width * b->height, start = y * b->width + x;
    int *steps = queue + tiles;
    for (int i = 0; i < tiles; ++i) steps[i] = -1;
    int head = 0, tail = 0;
    queue[tail++] = start;
    steps[start] = 0;
    while (head < tail) {
        const int at = queue[head++], ax = at % b->width, ay = at / b->width;
        /* The start is passed over even when it is safe, because the result has to be a move;
           callers that may stay put check their own tile first. */
        if (at != start && reached[at] == SAFE && (accept == NULL || accept(at, steps[at], context)))
            return firstMove[at];
        for (int d = 0; d < 4; ++d) {
            const int nx = ax + kDx[d], ny = ay + kDy[d], next = ny * b->width + nx;
            /* The walk never waits, so a tile matters only at the step of arrival. A tile with
               blast time 3 may be entered at step 2 and left again, but not at step 3. */
            if (!Walkable(b, nx, ny) || steps[next] >= 0 || reached[next] <= steps[at] + 1) continue;
            steps[next] = steps[at] + 1;
            /* Each tile inherits the direction that left the start, so the answer is known at the
               goal without walking the path back. */
            firstMove[next] = at == start ? d : firstMove[at];
            queue[tail++] = next;
        }
    }
    return -1;
}

const char *Flee(const int *reached) {
    int move = Escape(&board, reached, board.x, board.y, NULL, NULL);
    /* Runs only when Escape found nothing, and takes the first free direction in the order up,
       down, left, right. */
    for (int d = 0; d < 4 && move < 0; ++d)
        if (Walkable(&board, board.x + kDx[d], board.y + kDy[d])) move = d;
    return move < 0 ? NULL : kMoveNames[move];
}

struct Worth { const struct Board *board; int found; };

static void Look(int x, int y, int unused, void *context) {
    (void)unused;
    struct Worth *worth = context;
    if (Tile(worth->board, x, y) == '#' || PlayerAt(worth->board, x, y) >= 0) worth->found = 1;
}

int WorthABomb(const struct Board *b, int x, int y) {
    struct Worth worth = {b, 0};
    Blast(b, x, y, 0, Look, &worth);
    return worth.found;
}

void WithOwnBomb(const struct Board *from, struct Board *to) {
    *to = *from;
    /* The older fuses are shortened before the new bomb is added, so a 5 becomes 4 while the new
       one starts at the full FUSE. With MAX_ITEMS bombs already listed, none is added. */
    for (int i = 0; i < to->bombs; ++i) to->bomb[i].value -= 1;
    if (to->bombs < MAX_ITEMS) to->bomb[to->bombs++] = (struct Item){to->x, to->y, FUSE};
}

/* The contents stay until someone overwrites them, so two results needed at once must use
   different slots. Fetch the pointer anew each tick, as a WIDTH line can replace the arrays. */
int *TileArray(int slot) {
    return slots[slot];
}

/* Reads one line of a tick's message into the board; returns 1 at its end. */
static int ReadLine(const char *line, char *section) {
    int a, b, c;
    /* The section is remembered by its heading's first letter, 0 meaning none, and decides how the
       lines after it are parsed. */
    if (!strcmp(line, "PLAYERS") || !strcmp(line, "BOMBS") || !strcmp(line, "MAP")) {
        *section = line[0];
    } else if (!strncmp(line, "END", 3)) {
        *section = 0;
        /* Only ENDMAP with every row received completes a message; other END lines just close
           their section. */
        return !strcmp(line, "ENDMAP") && rows == board.height;
    } else if (*section == 'P' && sscanf(line, "%d %d,%d", &a, &b, &c) == 3 && board.players < MAX_ITEMS) {
        /* The id comes first on the line but last in the item: "1 4,5" is player 1 at x 4, y 5. */
        board.player[board.players++] = (struct Item){b, c, a};
    } else if (*section == 'B' && sscanf(line, "%d,%d %d", &a, &b, &c) == 3 && board.bombs < MAX_ITEMS) {
        board.bomb[board.bombs++] = (struct Item){a, b, c};
    } else if (*section == 'M') {
        /* A row of the wrong length is dropped, which leaves the count short, so that message is
           never reported as complete. */
        if (rows < board.height && (int)strlen(line) == board.width)
            memcpy(board.map + rows++ * board.width, line, (size_t)board.width);
    } else if (sscanf(line, "HEIGHT %d", &a) == 1) {
        /* HEIGHT opens a new message: it empties the lists and must come before WIDTH, which needs
           it to compute the tile count. */
        board.height = a, rows = board.players = board.bombs = 0;
    } else if (sscanf(line, "WIDTH %d", &a) == 1 && a > 0 && board.height > 0) {
        const size_t tiles = (size_t)a * (size_t)board.height;
        if (a != board.width || !board.map) {
            free(board.map), free(queue), free(firstMove);
            board.map = malloc(tiles), queue = malloc(2 * tiles * sizeof *queue);
            firstMove = malloc(tiles * sizeof *firstMove);
            if (!board.map || !queue || !firstMove) exit(1);
            for (int s = 0; s < SLOTS; ++s) {
                free(slots[s]);
                if (!(slots[s] = malloc(tiles * sizeof *slots[s]))) exit(1);
            }
        }
        board.width = a;
    } else if (sscanf(line, "X %d", &a) == 1) {
        board.x = a;
    } else if (sscanf(line, "Y %d", &a) == 1) {
        board.y = a;
    }
    return 0;
}

static int Connect(const char *host, const char *port) {
    struct addrinfo hints = {0}, *found;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, port, &hints, &found) != 0) return -1;
    int connection = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (connection >= 0 && connect(connection, found->ai_addr, found->ai_addrlen) != 0) close(connection), connection = -1;
    freeaddrinfo(found);
    return connection;
}

/* MSG_NOSIGNAL makes a closed connection show up as a failed send instead of a SIGPIPE, and the
   bot then exits with status 0. */
static void Send(int connection, const char *line) {
    char text[64];
    const int length = snprintf(text, sizeof text, "%s\n", line);
    if (send(connection, text, (size_t)length, MSG_NOSIGNAL) != length) exit(0);
}

int Play(int argc, char **argv, const char *name, const char *(*decide)(void)) {
    const char *host = argc > 1 ? argv[1] : getenv("ARENA_HOST");
    const char *port = argc > 2 ? argv[2] : getenv("ARENA_PORT");
    const int connection = Connect(host ? host : "127.0.0.1", port ? port : "54321");
    if (connection < 0) {
        fprintf(stderr, "cannot connect to the arena\n");
        return 1;
    }
    char hello[64];
    snprintf(hello, sizeof hello, "NAME %s", name);
    Send(connection, hello);
    /* A read may end inside a line or hold several messages: the unfinished
     * line waits for the next read, and only the newest state is answered. */
    static char buffer[1 << 20];
    size_t used = 0;
    char section = 0;
    for (;;) {
        const ssize_t got = recv(connection, buffer + used, sizeof buffer - 1 - used, 0);
        if (got <= 0) return 0;
        used += (size_t)got;
        int complete = 0;
        char *line = buffer, *end;
        while ((end = memchr(line, '\n', used - (size_t)(line - buffer))) != NULL) {
            *end = '\0';
            if (end > line && end[-1] == '\r') end[-1] = '\0';
            if (!strcmp(line, "ENDOFROUND")) {
                myBombX = myBombY = -1, complete = 0;
            } else {
                /* Each line overwrites the flag. If a read holds message A and half of B, B's
                   first line clears it again, A goes unanswered, and the answer follows once B is
                   whole. */
                complete = ReadLine(line, &section);
            }
            line = end + 1;
        }
        used -= (size_t)(line - buffer);
        memmove(buffer, line, used);
        /* A full buffer without a newline would make the next recv ask for 0 bytes and look like a
           closed connection, so the oversized line is discarded. */
        if (used == sizeof buffer - 1) used = 0;
        if (complete) {
            /* Has to precede decide(), which may read the bomb's position. It also forgets a BOMB
               that was sent but does not appear on the board. */
            if (BombAt(&board, myBombX, myBombY) < 0) myBombX = myBombY = -1;
            const char *action = decide();
            if (action && !strcmp(action, "BOMB")) myBombX = board.x, myBombY = board.y;
            /* A pass ends this bot's turn at once instead of holding the tick. */
            Send(connection, action ? action : "WAIT");
        }
    }
}
