/* Starts a program and measures it from outside, the same way for any program:
 *   map_ms     fork to the first MapNotify of a top-level window whose
 *              _NET_WM_PID is the child's
 *   paint_ms   fork until the X server has seen that window drawn all over
 *              (the union of its DAMAGE rectangles covers it): what a player
 *              waits for, since a mapped window may still be blank
 *   rss_kb     VmRSS a settle time after that
 *   cpu_ticks  utime+stime of all threads over the idle period (/proc/PID/stat)
 *   cpu_us     the same from the scheduler's nanosecond counters, since ticks
 *              are 10 ms and an idle program uses far less
 *   switches   voluntary+nonvoluntary context switches of all threads over
 *              the idle period, i.e. its wake-ups
 * Prints one line of key=value pairs and ends the child.
 *
 *   mapwatch [-s settle_ms] [-i idle_s] [-n] -- program [args...]
 *   -n  leave the keyboard focus alone (by default the new window gets it,
 *       as a window manager would give it)
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

static long status_field(const char *path, const char *key)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    size_t n = strlen(key);
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, key, n) == 0 && line[n] == ':') {
            value = strtol(line + n + 1, NULL, 10);
            break;
        }
    }
    fclose(f);
    return value;
}

/* utime+stime in clock ticks; /proc/PID/stat already sums the threads. */
static long cpu_ticks(pid_t pid)
{
    char path[64], buf[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    size_t len = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[len] = '\0';
    /* The command name may hold spaces; fields count from its closing paren. */
    char *p = strrchr(buf, ')');
    if (!p)
        return -1;
    unsigned long utime = 0, stime = 0;
    /* state is field 3, utime 14, stime 15 */
    if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return (long)(utime + stime);
}

struct task_sums {
    long long switches;
    long long cpu_ns;
    int threads;
};

static struct task_sums sum_tasks(pid_t pid)
{
    struct task_sums s = { 0, 0, 0 };
    char dir[64];
    snprintf(dir, sizeof dir, "/proc/%d/task", pid);
    DIR *d = opendir(dir);
    if (!d)
        return s;
    struct dirent *e;
    while ((e = readdir(d))) {
        if (e->d_name[0] == '.')
            continue;
        char path[512];
        snprintf(path, sizeof path, "%s/%s/status", dir, e->d_name);
        long v = status_field(path, "voluntary_ctxt_switches");
        long nv = status_field(path, "nonvoluntary_ctxt_switches");
        if (v >= 0 && nv >= 0)
            s.switches += v + nv;
        snprintf(path, sizeof path, "%s/%s/schedstat", dir, e->d_name);
        FILE *f = fopen(path, "r");
        if (f) {
            long long ns = 0;
            if (fscanf(f, "%lld", &ns) == 1)
                s.cpu_ns += ns;
            fclose(f);
        }
        s.threads++;
    }
    closedir(d);
    return s;
}

/* Damage watched on each new top-level window from its creation on, since the
 * program may draw before we would see its MapNotify. */
struct watched {
    Window window;
    Damage damage;
    int x0, y0, x1, y1; /* bounding box of the damage so far; empty when x1 <= x0 */
};
#define MAX_WATCHED 64
static struct watched watched[MAX_WATCHED];
static int watched_count;

static void watch_window(Display *dpy, Window w)
{
    if (watched_count == MAX_WATCHED)
        return;
    struct watched *s = &watched[watched_count++];
    s->window = w;
    s->damage = XDamageCreate(dpy, w, XDamageReportRawRectangles);
    s->x0 = s->y0 = s->x1 = s->y1 = 0;
}

static struct watched *find_watched(Window w)
{
    for (int i = 0; i < watched_count; i++)
        if (watched[i].window == w)
            return &watched[i];
    return NULL;
}

static void add_damage(struct watched *s, const XRectangle *r)
{
    if (s->x1 <= s->x0) {
        s->x0 = r->x;
        s->y0 = r->y;
        s->x1 = r->x + r->width;
        s->y1 = r->y + r->height;
        return;
    }
    if (r->x < s->x0) s->x0 = r->x;
    if (r->y < s->y0) s->y0 = r->y;
    if (r->x + r->width > s->x1) s->x1 = r->x + r->width;
    if (r->y + r->height > s->y1) s->y1 = r->y + r->height;
}

static long window_pid(Display *dpy, Window w, Atom net_wm_pid)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success && data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = (long)*(unsigned long *)data;
        XFree(data);
    }
    return pid;
}

/* A window that vanishes between its MapNotify and our property read is not an error. */
static int ignore_x_errors(Display *dpy, XErrorEvent *e)
{
    (void)dpy;
    (void)e;
    return 0;
}

static void end_child(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 40; i++) {
        if (waitpid(pid, NULL, WNOHANG) == pid)
            return;
        sleep_ms(50);
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

int main(int argc, char **argv)
{
    long settle_ms = 1000, idle_s = 5;
    int give_focus = 1;
    int opt;
    while ((opt = getopt(argc, argv, "s:i:n")) != -1) {
        switch (opt) {
        case 's': settle_ms = atol(optarg); break;
        case 'i': idle_s = atol(optarg); break;
        case 'n': give_focus = 0; break;
        default: goto usage;
        }
    }
    if (optind >= argc) {
usage:
        fprintf(stderr, "usage: %s [-s settle_ms] [-i idle_s] [-n] -- program [args...]\n", argv[0]);
        return 2;
    }

    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "mapwatch: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_errors);
    Window root = DefaultRootWindow(dpy);
    Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    int damage_event, damage_error;
    int damage_major = 1, damage_minor = 1;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)
        || !XDamageQueryVersion(dpy, &damage_major, &damage_minor)) {
        fprintf(stderr, "mapwatch: the X server has no DAMAGE extension\n");
        return 1;
    }
    XSelectInput(dpy, root, SubstructureNotifyMask);
    /* Keep the pointer off every window, so no hover differs between runs. */
    XWarpPointer(dpy, None, root, 0, 0, 0, 0, DisplayWidth(dpy, 0) - 1, DisplayHeight(dpy, 0) - 1);
    XSync(dpy, False);
    int xfd = ConnectionNumber(dpy);
    fcntl(xfd, F_SETFD, FD_CLOEXEC);

    double t0 = now_ms();
    pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[optind], argv + optind);
        perror("exec");
        _exit(127);
    }

    double mapped = -1, painted = -1;
    Window shown = None;
    int shown_w = 0, shown_h = 0;
    while (mapped < 0 || painted < 0) {
        double left = t0 + 20000 - now_ms();
        if (left <= 0 || waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "mapwatch: %s showed no window%s\n", argv[optind], mapped < 0 ? "" : " drawn in full");
            end_child(child);
            return 1;
        }
        if (!XPending(dpy)) {
            struct pollfd p = { xfd, POLLIN, 0 };
            poll(&p, 1, left < 100 ? (int)left : 100);
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == CreateNotify && ev.xcreatewindow.parent == root && !ev.xcreatewindow.override_redirect) {
            watch_window(dpy, ev.xcreatewindow.window);
        } else if (ev.type == damage_event + XDamageNotify) {
            const XDamageNotifyEvent *d = (const XDamageNotifyEvent *)&ev;
            struct watched *s = find_watched(d->drawable);
            if (s)
                add_damage(s, &d->area);
        } else if (mapped < 0 && ev.type == MapNotify && ev.xmap.event == root && !ev.xmap.override_redirect
                   && window_pid(dpy, ev.xmap.window, net_wm_pid) == child) {
            mapped = now_ms() - t0;
            shown = ev.xmap.window;
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy, shown, &a)) {
                shown_w = a.width;
                shown_h = a.height;
            }
        }
        if (mapped >= 0 && painted < 0) {
            const struct watched *s = find_watched(shown);
            if (!s) {
                fprintf(stderr, "mapwatch: the window was made before the watch began\n");
                end_child(child);
                return 1;
            }
            if (s->x0 <= 0 && s->y0 <= 0 && s->x1 >= shown_w && s->y1 >= shown_h)
                painted = now_ms() - t0;
        }
    }
    if (give_focus) {
        XSetInputFocus(dpy, shown, RevertToPointerRoot, CurrentTime);
        XSync(dpy, False);
    }
    /* From here on the X connection is idle: we only read /proc. */

    sleep_ms(settle_ms);
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", child);
    long rss_kb = status_field(path, "VmRSS");

    long ticks0 = cpu_ticks(child);
    struct task_sums s0 = sum_tasks(child);
    double i0 = now_ms();
    sleep_ms(idle_s * 1000);
    long ticks1 = cpu_ticks(child);
    struct task_sums s1 = sum_tasks(child);
    double idle_ms = now_ms() - i0;
    int alive = waitpid(child, NULL, WNOHANG) == 0;

    if (!alive || rss_kb < 0 || ticks0 < 0 || ticks1 < 0) {
        fprintf(stderr, "mapwatch: %s ended during the measurement\n", argv[optind]);
        end_child(child);
        return 1;
    }
    printf("map_ms=%.1f paint_ms=%.1f rss_kb=%ld cpu_ticks=%ld tick_hz=%ld cpu_us=%lld switches=%lld idle_ms=%.0f threads=%d\n",
           mapped, painted, rss_kb, ticks1 - ticks0, sysconf(_SC_CLK_TCK), (s1.cpu_ns - s0.cpu_ns) / 1000,
           s1.switches - s0.switches, idle_ms, s1.threads);
    fflush(stdout);
    end_child(child);
    XCloseDisplay(dpy);
    return 0;
}
