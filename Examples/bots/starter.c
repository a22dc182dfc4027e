/* A starter bot for the arena, in C with POSIX sockets only.
 *
 * It connects to the host and port it is given (arguments or ARENA_HOST and
 * ARENA_PORT), names itself, and then answers each tick's state with one
 * action: it leaves tiles a blast will reach, bombs blocks and opponents when
 * it can get away, and otherwise walks to the next place worth a bomb.
 * docs/protocol.md describes every line it reads and sends.
 *
 * Build: cc -std=c11 -O2 -o starter starter.c */
#define _POSIX_C_SOURCE 200809L
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#define NAME "StarterC"
#define BLAST 2 /* the arena's default --blast: tiles a blast reaches each way */
#define FUSE 8  /* the arena's default --bomb-timer: ticks from laying a bomb to its blast */
#define SAFE 1000000 /* "no blast reaches this tile" */
#define MAX_ITEMS 4096

static const int kDx[4] = {0, 0, -1, 1}, kDy[4] = {-1, 1, 0, 0};
static const char *kMoveNames[4] = {"UP", "DOWN", "LEFT", "RIGHT"};

struct Item { int x, y, value; }; /* a player (value: id) or a bomb (value: ticks left) */

struct State {
    int width, height, x, y, rows, players, bombs;
    char *map; /* width * height tiles, row 0 first */
    struct Item player[MAX_ITEMS], bomb[MAX_ITEMS];
};

static struct State state;
static int *reached, *queue, *firstMove; /* one entry per tile, sized with the map */
static int myBombX = -1, myBombY = -1;   /* where our last bomb lies, while it is still there */

static char Tile(int x, int y) {
    return x < 0 || y < 0 || x >= state.width || y >= state.height ? '+' : state.map[y * state.width + x];
}

static int BombAt(int x, int y) {
    for (int i = 0; i < state.bombs; ++i)
        if (state.bomb[i].x == x && state.bomb[i].y == y) return i;
    return -1;
}

static int Walkable(int x, int y) {
    for (int i = 0; i < state.players; ++i)
        if (state.player[i].x == x && state.player[i].y == y) return 0;
    return Tile(x, y) == '.' && BombAt(x, y) < 0;
}

/* Calls visit(x, y, value) for every tile a bomb at (x, y) covers: walls stop
 * a blast, blocks take it. */
static void Blast(int x, int y, int value, void (*visit)(int, int, int)) {
    visit(x, y, value);
    for (int d = 0; d < 4; ++d)
        for (int step = 1; step <= BLAST; ++step) {
            const int tx = x + kDx[d] * step, ty = y + kDy[d] * step;
            const char tile = Tile(tx, ty);
            if (tile == '+') break;
            visit(tx, ty, value);
            if (tile == '#') break;
        }
}

static int chainChanged;
static void Ignite(int x, int y, int ticks) {
    const int i = BombAt(x, y);
    if (i >= 0 && state.bomb[i].value > ticks) state.bomb[i].value = ticks, chainChanged = 1;
}
static void Reach(int x, int y, int ticks) {
    int *tile = &reached[y * state.width + x];
    if (ticks < *tile) *tile = ticks;
}

/* For every tile: after how many of our actions a blast reaches it. A bomb
 * listed with timer t goes off after our t-th action from now, and a bomb in
 * another's blast goes off with it. */
static void Danger(void) {
    do {
        chainChanged = 0;
        for (int i = 0; i < state.bombs; ++i) Blast(state.bomb[i].x, state.bomb[i].y, state.bomb[i].value, Ignite);
    } while (chainChanged);
    for (int i = 0; i < state.width * state.height; ++i) reached[i] = SAFE;
    for (int i = 0; i < state.bombs; ++i) Blast(state.bomb[i].x, state.bomb[i].y, state.bomb[i].value, Reach);
}

static int worth;
static void Look(int x, int y, int unused) {
    (void)unused;
    if (Tile(x, y) == '#') worth = 1;
    for (int i = 0; i < state.players; ++i)
        if (state.player[i].x == x && state.player[i].y == y) worth = 1;
}
static int WorthABomb(int x, int y) {
    worth = 0;
    Blast(x, y, 0, Look);
    return worth;
}

enum Goal { GOAL_SAFE, GOAL_TARGET };

/* The first move (0-3) of a shortest walk from us to a safe tile (GOAL_SAFE)
 * or a safe tile worth a bomb (GOAL_TARGET), never standing where a blast
 * arrives; -1 when there is none. */
static int FirstStep(enum Goal goal) {
    const int tiles = state.width * state.height, start = state.y * state.width + state.x;
    int *steps = queue + tiles; /* the second half of the queue's buffer */
    for (int i = 0; i < tiles; ++i) steps[i] = -1;
    int head = 0, tail = 0;
    queue[tail++] = start;
    steps[start] = 0;
    while (head < tail) {
        const int at = queue[head++], x = at % state.width, y = at / state.width;
        if (at != start && reached[at] == SAFE && (goal == GOAL_SAFE || WorthABomb(x, y))) return firstMove[at];
        for (int d = 0; d < 4; ++d) {
            const int nx = x + kDx[d], ny = y + kDy[d], next = ny * state.width + nx;
            if (!Walkable(nx, ny) || steps[next] >= 0 || reached[next] <= steps[at] + 1) continue;
            steps[next] = steps[at] + 1;
            firstMove[next] = at == start ? d : firstMove[at];
            queue[tail++] = next;
        }
    }
    return -1;
}

static const char *Decide(void) {
    const struct State seen = state;
    if (BombAt(myBombX, myBombY) < 0) myBombX = myBombY = -1;
    Danger();
    state = seen; /* Danger shortened the fuses of chained bombs */
    const int here = state.y * state.width + state.x;
    if (reached[here] != SAFE) {
        int move = FirstStep(GOAL_SAFE);
        for (int d = 0; d < 4 && move < 0; ++d) /* trapped: any free tile beats waiting */
            if (Walkable(state.x + kDx[d], state.y + kDy[d])) move = d;
        return move < 0 ? NULL : kMoveNames[move];
    }
    if (myBombX < 0 && WorthABomb(state.x, state.y) && state.bombs < MAX_ITEMS) {
        /* Bomb only with a way out: the fuses burn one tick while we lay it. */
        for (int i = 0; i < state.bombs; ++i) state.bomb[i].value -= 1;
        state.bomb[state.bombs++] = (struct Item){state.x, state.y, FUSE};
        Danger();
        state.bombs--; /* our tile is walkable for the check: we stand on it */
        const int away = FirstStep(GOAL_SAFE);
        state = seen;
        Danger();
        if (away >= 0) {
            myBombX = state.x, myBombY = state.y;
            return "BOMB";
        }
    }
    const int move = FirstStep(GOAL_TARGET);
    return move < 0 ? NULL : kMoveNames[move];
}

/* Reads one line of a tick's message into the state; returns 1 at its end. */
static int ReadLine(const char *line, char *section) {
    int a, b, c;
    if (!strcmp(line, "PLAYERS") || !strcmp(line, "BOMBS") || !strcmp(line, "MAP")) {
        *section = line[0];
    } else if (!strncmp(line, "END", 3)) {
        *section = 0;
        return !strcmp(line, "ENDMAP") && state.rows == state.height;
    } else if (*section == 'P' && sscanf(line, "%d %d,%d", &a, &b, &c) == 3 && state.players < MAX_ITEMS) {
        state.player[state.players++] = (struct Item){b, c, a};
    } else if (*section == 'B' && sscanf(line, "%d,%d %d", &a, &b, &c) == 3 && state.bombs < MAX_ITEMS) {
        state.bomb[state.bombs++] = (struct Item){a, b, c};
    } else if (*section == 'M') {
        if (state.rows < state.height && (int)strlen(line) == state.width)
            memcpy(state.map + state.rows++ * state.width, line, (size_t)state.width);
    } else if (sscanf(line, "HEIGHT %d", &a) == 1) {
        state.height = a, state.rows = state.players = state.bombs = 0;
    } else if (sscanf(line, "WIDTH %d", &a) == 1 && a > 0 && state.height > 0) {
        state.width = a;
        const size_t tiles = (size_t)a * (size_t)state.height;
        free(state.map), free(reached), free(queue), free(firstMove);
        state.map = malloc(tiles), reached = malloc(tiles * sizeof *reached);
        queue = malloc(2 * tiles * sizeof *queue), firstMove = malloc(tiles * sizeof *firstMove);
        if (!state.map || !reached || !queue || !firstMove) exit(1);
    } else if (sscanf(line, "X %d", &a) == 1) {
        state.x = a;
    } else if (sscanf(line, "Y %d", &a) == 1) {
        state.y = a;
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

static void Send(int connection, const char *line) {
    char text[64];
    const int length = snprintf(text, sizeof text, "%s\n", line);
    if (send(connection, text, (size_t)length, MSG_NOSIGNAL) != length) exit(0);
}

int main(int argc, char **argv) {
    const char *host = argc > 1 ? argv[1] : getenv("ARENA_HOST");
    const char *port = argc > 2 ? argv[2] : getenv("ARENA_PORT");
    const int connection = Connect(host ? host : "127.0.0.1", port ? port : "54321");
    if (connection < 0) {
        fprintf(stderr, "cannot connect to the arena\n");
        return 1;
    }
    Send(connection, "NAME " NAME);
    /* A read may end inside a line or hold several messages: the unfinished
     * line waits for the next read, and only the newest state is answered. */
    static char buffer[1 << 20];
    size_t used = 0;
    char section = 0;
    for (;;) {
        const ssize_t got = recv(connection, buffer + used, sizeof buffer - 1 - used, 0);
        if (got <= 0) return 0; /* the match is over */
        used += (size_t)got;
        int complete = 0;
        char *line = buffer, *end;
        while ((end = memchr(line, '\n', used - (size_t)(line - buffer))) != NULL) {
            *end = '\0';
            if (end > line && end[-1] == '\r') end[-1] = '\0';
            if (!strcmp(line, "ENDOFROUND")) {
                myBombX = myBombY = -1, complete = 0;
            } else {
                complete = ReadLine(line, &section);
            }
            line = end + 1;
        }
        used -= (size_t)(line - buffer);
        memmove(buffer, line, used);
        if (used == sizeof buffer - 1) used = 0; /* a line this long is no protocol line */
        if (complete) {
            /* WAIT says "nothing this tick", so the tick need not wait for us. */
            const char *action = Decide();
            Send(connection, action ? action : "WAIT");
        }
    }
}
