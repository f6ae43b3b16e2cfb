#!/usr/bin/env python3
"""Footprint of Vantry.exe against a bare Win32 window under the same Wine.

Starts bench_bare_window.exe and Vantry.exe, each until its window is
visible on the X screen (a viewable window whose _NET_WM_PID is the
program's process), lets it idle, and reads RssAnon, VmRSS and the thread
count of its Wine process from /proc. Start times: warm (wineserver up,
median of --runs starts) and cold (a fresh wineserver each time, median
of --colds starts); the two programs' starts alternate.

    bench_footprint.py [--build DIR] [--runs N] [--colds N] [--idle S]

It keeps its own Wine prefix and server data under BUILD/bench-footprint
(a demo account is made there once) and uses the build folder's X server
(tests/harness/services.sh start) or $DISPLAY.
"""
import argparse
import ctypes
import ctypes.util
import os
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINDOW_WAIT = 60.0  # seconds until a program that shows nothing counts as failed
POLL = 0.005

GOAL_IDLE_KB = 15 * 1024
GOAL_ONLINE_KB = 20 * 1024
GOAL_WARM_GAP = 0.2


class XScreen:
    """Just enough of Xlib to find a program's viewable top-level window."""

    class Attrs(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    IS_VIEWABLE = 2

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XScreen.Attrs)]
        x.XFree.argtypes = [ctypes.c_void_p]
        # A window that goes away between the query and the look at it is no error here.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self.handler)
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display %s" % display)
        self.root = x.XDefaultRootWindow(self.dpy)
        self.pid_atom = x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        self.name_atom = x.XInternAtom(self.dpy, b"_NET_WM_NAME", 0)

    def _children(self, w):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                                 ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            self.x.XFree(kids)
        return out

    def _property(self, w, atom, longs, kind):
        """(format, count, bytes) of a window property; None when it has none."""
        type_, fmt, n, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.dpy, w, atom, 0, longs, 0, kind, ctypes.byref(type_), ctypes.byref(fmt),
                                     ctypes.byref(n), ctypes.byref(left), ctypes.byref(data)) != 0:
            return None
        if not data:
            return None
        if fmt.value == 32:
            # Format 32 comes as C longs.
            out = [ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[i] for i in range(n.value)]
        else:
            out = ctypes.string_at(data, n.value)
        self.x.XFree(data)
        return fmt.value, out

    def _pid(self, w):
        p = self._property(w, self.pid_atom, 1, 6)  # XA_CARDINAL
        return p[1][0] if p and p[0] == 32 and len(p[1]) == 1 else None

    def title(self, w):
        p = self._property(w, self.name_atom, 64, 0)  # any type (UTF8_STRING)
        return p[1].decode("utf-8", "replace") if p and p[0] == 8 else ""

    def _viewable(self, w):
        a = XScreen.Attrs()
        return self.x.XGetWindowAttributes(self.dpy, w, ctypes.byref(a)) and a.map_state == self.IS_VIEWABLE

    def shown(self, pid):
        """Titles of the viewable windows of process pid (window manager frames looked into)."""
        titles = []
        level = [self.root]
        for _ in range(3):
            nxt = []
            for w in level:
                for c in self._children(w):
                    if self._pid(c) == pid and self._viewable(c):
                        titles.append(self.title(c))
                    nxt.append(c)
            level = nxt
        return titles


def status_of(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            k, _, v = line.partition(":")
            fields[k] = v.strip()
    kb = lambda k: int(fields.get(k, "0 kB").split()[0])
    names = []
    for tid in sorted(os.listdir("/proc/%d/task" % pid), key=int):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return {"anon": kb("RssAnon"), "rss": kb("VmRSS"), "threads": int(fields.get("Threads", "0")), "names": names}


class Bench:
    def __init__(self, build, display):
        self.build = build
        self.bin = os.path.join(build, "bin")
        self.home = os.path.join(build, "bench-footprint")
        self.env = dict(os.environ)
        self.env.update({"WINEPREFIX": os.path.join(self.home, "prefix"), "WINEARCH": "win32", "WINEDEBUG": "-all",
                         "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d", "LC_ALL": "ru_RU.UTF-8",
                         "DISPLAY": display})
        self.screen = XScreen(display)

    def sh(self, args, **kw):
        return subprocess.run(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)

    def prepare(self):
        os.makedirs(self.home, exist_ok=True)
        if self.sh(["bash", os.path.join(ROOT, "tests/harness/prefix.sh")]).returncode != 0:
            raise RuntimeError("the Wine prefix could not be made")
        data = os.path.join(self.home, "data")
        stamp = os.path.join(data, "demo.uid")
        if not os.path.exists(stamp):
            os.makedirs(data, exist_ok=True)
            wdata = subprocess.run(["winepath", "-w", data], env=self.env, capture_output=True,
                                   text=True).stdout.strip()
            # The account the program starts with; its key goes into this prefix's registry.
            r = self.sh(["wine", "vantry_server.exe", "adduser", "--data", wdata, "--uid", "40001", "--nick", "demo",
                         "--client-registry", "--port", "7009"], cwd=self.bin, timeout=120)
            if r.returncode != 0:
                raise RuntimeError("the demo account could not be made")
            with open(stamp, "w") as f:
                f.write("40001\n")
        self.wineserver_up()

    def wineserver_up(self):
        # A persistent wineserver: a warm start is one that finds it running.
        self.sh(["wineserver", "-p"])
        self.sh(["wine", "cmd", "/c", "exit", "0"], timeout=120)

    def wineserver_down(self):
        self.sh(["wineserver", "-k"])
        self.sh(["wineserver", "-w"], timeout=60)

    def start(self, exe, title):
        """Starts exe; returns (process, seconds until its window titled title is visible)."""
        t0 = time.monotonic()
        p = subprocess.Popen(["wine", exe], cwd=self.bin, env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        shown = []
        while time.monotonic() - t0 < WINDOW_WAIT:
            shown = self.screen.shown(p.pid)
            if title in shown:
                return p, time.monotonic() - t0
            if p.poll() is not None:
                raise RuntimeError("%s ended with %d before it showed its window" % (exe, p.returncode))
            time.sleep(POLL)
        self.stop(p)
        raise RuntimeError("%s did not show \"%s\" within %d s (it shows: %s)" % (exe, title, WINDOW_WAIT, shown))

    def stop(self, p):
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        p.wait(timeout=30)
        # Let the wineserver take the process out before the next one starts.
        time.sleep(0.3)

    def measure(self, programs, runs, colds, idle):
        """programs: [(exe, title)]. The starts alternate between the programs,
        so that the load of the machine falls on all of them alike."""
        cold = {exe: [] for exe, _ in programs}
        warm = {exe: [] for exe, _ in programs}
        for _ in range(colds):
            for exe, title in programs:
                self.wineserver_down()
                p, t = self.start(exe, title)
                cold[exe].append(t)
                self.stop(p)
        self.wineserver_up()
        for _ in range(runs):
            for exe, title in programs:
                p, t = self.start(exe, title)
                warm[exe].append(t)
                self.stop(p)
        out = {}
        for exe, title in programs:
            p, _ = self.start(exe, title)
            time.sleep(idle)
            st = status_of(p.pid)
            self.stop(p)
            st.update({"cold": statistics.median(cold[exe]), "warm": statistics.median(warm[exe])})
            out[exe] = st
        return out


def mb(kb):
    return "%.1f MB" % (kb / 1024.0)


def row(name, st, goal=""):
    if isinstance(st, str):
        return "%-34s %s" % (name, st)
    return "%-34s %9s %9s %8d %9.2f s %9.2f s  %s" % (name, mb(st["anon"]), mb(st["rss"]), st["threads"],
                                                      st["warm"], st["cold"], goal)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=9, help="warm starts per program (median)")
    ap.add_argument("--colds", type=int, default=3, help="cold starts per program (median)")
    ap.add_argument("--idle", type=float, default=5.0, help="seconds of idle before the memory is read")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    display = os.environ.get("DISPLAY")
    services = os.path.join(build, ".services", "display")
    if not display and os.path.exists(services):
        display = open(services).read().strip()
    if not display:
        print("bench_footprint: no DISPLAY (start one: tests/harness/services.sh start)", file=sys.stderr)
        return 2
    for exe in ("bench_bare_window.exe", "Vantry.exe", "vantry_server.exe"):
        if not os.path.exists(os.path.join(build, "bin", exe)):
            print("bench_footprint: %s is not built in %s/bin" % (exe, build), file=sys.stderr)
            return 2
    b = Bench(build, display)
    b.prepare()
    try:
        # "Vantry" is the main dialog's caption.
        got = b.measure([("bench_bare_window.exe", "bare window"), ("Vantry.exe", "Vantry")], a.runs, a.colds,
                        a.idle)
        bare, app = got["bench_bare_window.exe"], got["Vantry.exe"]
    except RuntimeError as e:
        b.wineserver_down()
        print("bench_footprint: %s" % e, file=sys.stderr)
        return 1
    b.wineserver_down()

    print("%-34s %9s %9s %8s %11s %11s  %s" % ("", "RssAnon", "VmRSS", "threads", "warm start", "cold start",
                                               "goal"))
    print(row("bare window", bare))
    gap = app["warm"] - bare["warm"]
    ok = lambda c: "met" if c else "MISSED"
    print(row("Vantry.exe, main window", app, "RssAnon < 15 MB: %s; warm start %+.2f s (< +%.1f s): %s" %
              (ok(app["anon"] < GOAL_IDLE_KB), gap, GOAL_WARM_GAP, ok(gap < GOAL_WARM_GAP))))
    print(row("Vantry.exe, online, 50 contacts", "not available: the program does not log in by itself yet"))
    print(row("  after 100 texts", "not built"))
    print(row("  after one file transfer", "not built"))
    print()
    print("threads of Vantry.exe at its main window: %s" % ", ".join(app["names"]))
    print("threads of the bare window: %s" % ", ".join(bare["names"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
