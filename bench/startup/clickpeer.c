/* A move as the players see it: two copies of the game on one X server, one
 * hosting and one joining, driven by XTEST like a player's mouse and keys.
 * Each move is timed from the click on one window's cell until the X server
 * sees that cell drawn on the other window (DAMAGE).
 *
 *   clickpeer [-n moves] -- program [args...]
 *
 * Prints one line per move (us=...), then a summary line. The program must
 * take -geometry, as Qt programs do; it is started twice.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* The game's face: the board panel's corner and the cells' pitch and size,
 * and the start screen's buttons and name field (window coordinates). */
enum { BoardLeft = 30, BoardTop = 23, Pitch = 22, CellSize = 20, BoardSize = 15 };
enum { ButtonX = 460, JoinY = 80, HostY = 113, HostAgainY = 100, JoinAgainY = 136, NameX = 460, NameY = 57 };

struct player {
    pid_t pid;
    Window window;
    Damage damage;
    int x, y; /* place on the screen */
    /* Damage seen since the last reset: its bounding box, and whether any of it touched the cell asked about. */
    int x0, y0, x1, y1;
    int want_x, want_y, hit;
};

static Display *dpy;
static int damage_event;
static struct player players[2];

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void sleep_ms(long ms)
{
    struct timespec ts = { ms / 1000, (ms % 1000) * 1000000L };
    while (nanosleep(&ts, &ts) != 0) {
    }
}

static int ignore_x_errors(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    return 0;
}

static void end_children(void)
{
    for (int i = 0; i < 2; i++)
        if (players[i].pid > 0)
            kill(players[i].pid, SIGTERM);
    for (int i = 0; i < 2; i++)
        if (players[i].pid > 0) {
            int ended = 0;
            for (int t = 0; t < 40 && !ended; t++) {
                ended = waitpid(players[i].pid, NULL, WNOHANG) == players[i].pid;
                if (!ended)
                    sleep_ms(50);
            }
            if (!ended) {
                kill(players[i].pid, SIGKILL);
                waitpid(players[i].pid, NULL, 0);
            }
            players[i].pid = 0;
        }
}

static void fail(const char *what)
{
    fprintf(stderr, "clickpeer: %s\n", what);
    end_children();
    exit(1);
}

static long window_pid(Window w, Atom net_wm_pid)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = (long)*(unsigned long *)data;
        XFree(data);
    }
    return pid;
}

static void reset_damage(struct player *p, int want_x, int want_y)
{
    p->x0 = p->y0 = p->x1 = p->y1 = 0;
    p->want_x = want_x;
    p->want_y = want_y;
    p->hit = 0;
}

/* Handles one event; damage goes to the player whose window it is. */
static void handle(const XEvent *ev)
{
    if (ev->type != damage_event + XDamageNotify)
        return;
    const XDamageNotifyEvent *d = (const XDamageNotifyEvent *)ev;
    for (int i = 0; i < 2; i++) {
        struct player *p = &players[i];
        if (p->window != d->drawable)
            continue;
        const XRectangle *r = &d->area;
        if (p->x1 <= p->x0) {
            p->x0 = r->x;
            p->y0 = r->y;
            p->x1 = r->x + r->width;
            p->y1 = r->y + r->height;
        } else {
            if (r->x < p->x0) p->x0 = r->x;
            if (r->y < p->y0) p->y0 = r->y;
            if (r->x + r->width > p->x1) p->x1 = r->x + r->width;
            if (r->y + r->height > p->y1) p->y1 = r->y + r->height;
        }
        if (p->want_x >= 0 && r->x <= p->want_x && p->want_x < r->x + r->width && r->y <= p->want_y
            && p->want_y < r->y + r->height)
            p->hit = 1;
    }
}

/* Reads events until done(p) or the deadline; returns the time it became true, or -1. */
static double wait_for(struct player *p, int (*done)(const struct player *), double timeout_ms)
{
    const double end = now_ms() + timeout_ms;
    const int xfd = ConnectionNumber(dpy);
    while (!done(p)) {
        if (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            handle(&ev);
            continue;
        }
        const double left = end - now_ms();
        if (left <= 0)
            return -1;
        struct pollfd pfd = { xfd, POLLIN, 0 };
        poll(&pfd, 1, left < 50 ? (int)left + 1 : 50);
    }
    return now_ms();
}

static int cell_drawn(const struct player *p) { return p->hit; }

static int board_drawn(const struct player *p)
{
    return p->x1 > p->x0 && p->x0 <= BoardLeft && p->y0 <= BoardTop && p->x1 >= BoardLeft + BoardSize * Pitch - 2
        && p->y1 >= BoardTop + BoardSize * Pitch - 2;
}

static int never(const struct player *p)
{
    (void)p;
    return 0;
}

/* Lets both programs settle and forgets what they drew meanwhile. */
static void drain(long ms)
{
    wait_for(&players[0], never, ms);
}

static void pointer_to(const struct player *p, int x, int y)
{
    XTestFakeMotionEvent(dpy, -1, p->x + x, p->y + y, CurrentTime);
    XSync(dpy, False);
}

static void click(void)
{
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
}

static void click_at(const struct player *p, int x, int y)
{
    pointer_to(p, x, y);
    sleep_ms(20);
    click();
    drain(300);
}

static void type_key(KeySym sym)
{
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
    drain(100);
}

static void type_name(struct player *p, KeySym letter)
{
    XSetInputFocus(dpy, p->window, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    drain(100);
    click_at(p, NameX, NameY);
    type_key(letter);
}

static int compare(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv)
{
    int moves = 200;
    int opt;
    while ((opt = getopt(argc, argv, "n:")) != -1) {
        switch (opt) {
        case 'n': moves = atoi(optarg); break;
        default: goto usage;
        }
    }
    if (optind >= argc || moves < 1 || moves > BoardSize * BoardSize) {
usage:
        fprintf(stderr, "usage: %s [-n moves, 1 to %d] -- program [args...]\n", argv[0], BoardSize * BoardSize);
        return 2;
    }

    dpy = XOpenDisplay(NULL);
    if (!dpy)
        fail("cannot open the display");
    XSetErrorHandler(ignore_x_errors);
    int damage_error, major, minor, xtest_event, xtest_error;
    int damage_major = 1, damage_minor = 1;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)
        || !XDamageQueryVersion(dpy, &damage_major, &damage_minor))
        fail("the X server has no DAMAGE extension");
    if (!XTestQueryExtension(dpy, &xtest_event, &xtest_error, &major, &minor))
        fail("the X server has no XTEST extension");
    const Window root = DefaultRootWindow(dpy);
    const Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);

    /* The host above, the guest below it, apart so that neither covers the other. */
    const char *places[2] = { "+0+0", "+0+390" };
    for (int i = 0; i < 2; i++) {
        players[i].want_x = -1;
        players[i].pid = fork();
        if (players[i].pid < 0)
            fail("fork");
        if (players[i].pid == 0) {
            int n = argc - optind;
            char **args = calloc((size_t)n + 3, sizeof *args);
            for (int k = 0; k < n; k++)
                args[k] = argv[optind + k];
            args[n] = "-geometry";
            args[n + 1] = (char *)places[i];
            execvp(args[0], args);
            perror("exec");
            _exit(127);
        }
    }
    /* Damage is watched from each window's creation: it may draw before its MapNotify reaches us. */
    int mapped = 0;
    const double give_up = now_ms() + 20000;
    while (mapped < 2) {
        if (now_ms() > give_up)
            fail("the game showed no window");
        XEvent ev;
        if (!XPending(dpy)) {
            struct pollfd pfd = { ConnectionNumber(dpy), POLLIN, 0 };
            poll(&pfd, 1, 100);
            continue;
        }
        XNextEvent(dpy, &ev);
        if (ev.type != MapNotify || ev.xmap.event != root || ev.xmap.override_redirect)
            continue;
        const long pid = window_pid(ev.xmap.window, net_wm_pid);
        for (int i = 0; i < 2; i++)
            if (pid == players[i].pid && players[i].window == None) {
                players[i].window = ev.xmap.window;
                players[i].damage = XDamageCreate(dpy, ev.xmap.window, XDamageReportRawRectangles);
                mapped++;
            }
    }
    drain(1000);
    for (int i = 0; i < 2; i++) {
        Window child;
        XTranslateCoordinates(dpy, players[i].window, root, 0, 0, &players[i].x, &players[i].y, &child);
    }

    struct player *host = &players[0], *guest = &players[1];
    click_at(host, ButtonX, HostY);
    type_name(host, XK_a);
    click_at(host, ButtonX, HostAgainY);
    click_at(guest, ButtonX, JoinY);
    type_name(guest, XK_b);
    reset_damage(host, -1, -1);
    reset_damage(guest, -1, -1);
    click_at(guest, ButtonX, JoinAgainY);
    if (wait_for(host, board_drawn, 10000) < 0 || wait_for(guest, board_drawn, 10000) < 0)
        fail("the board did not come up on both windows");
    drain(500);

    /* Cells in an order that never makes five: every other row, then the rows between. */
    double *us = calloc((size_t)moves, sizeof *us);
    int mover = -1;
    for (int m = 0; m < moves; m++) {
        const int half = (BoardSize + 1) / 2 * BoardSize;
        const int row = m < half ? 2 * (m / BoardSize) : 2 * ((m - half) / BoardSize) + 1;
        const int col = m % BoardSize;
        const int cx = BoardLeft + col * Pitch + CellSize / 2, cy = BoardTop + row * Pitch + CellSize / 2;
        /* Whose turn the first move is, the host's draw decides: try one, then the other. */
        for (int attempt = 0;; attempt++) {
            const int me = mover < 0 ? attempt : mover;
            struct player *p = &players[me], *peer = &players[1 - me];
            pointer_to(p, cx, cy);
            drain(15);
            reset_damage(peer, cx, cy);
            const double t0 = now_ms();
            click();
            const double seen = wait_for(peer, cell_drawn, mover < 0 ? 500 : 5000);
            if (seen >= 0) {
                us[m] = (seen - t0) * 1000;
                mover = 1 - me;
                break;
            }
            if (mover >= 0 || attempt == 1)
                fail("a move did not reach the other window");
        }
        printf("us=%.0f\n", us[m]);
    }
    end_children();

    qsort(us, (size_t)moves, sizeof *us, compare);
    printf("moves=%d median_ms=%.3f p90_ms=%.3f min_ms=%.3f max_ms=%.3f\n", moves, us[moves / 2] / 1000,
           us[(moves * 9 + 9) / 10 - 1] / 1000, us[0] / 1000, us[moves - 1] / 1000);
    free(us);
    XCloseDisplay(dpy);
    return 0;
}
