#!/usr/bin/env python3
"""The soak: Vigil's long-running programs side by side for MINUTES, each scenario in a
network namespace of its own, with each process's resident memory, open descriptors and CPU
time read every minute.

    soak.py --bin BUILD/bin [MINUTES] [--interval SECONDS] [--only NAME,...] [--table FILE]
            [--scratch DIR]

The scenarios (SCENARIOS below; a new display path adds its entry there):
  saver   vigil-saver on an Xvfb of its own, fed by vigil-monitor
  hack    vigil-hack in a foreign window (a plain window of x11_probe's, as a locker gives
          one) on an Xvfb of its own, fed by a vigil-monitor of its own
  echo    sockecho over TCP, with one client that connects, sends, reads the echo and
          disconnects in a loop (100 times a second) and one that holds a connection open
          and sends a line every ten seconds on it
  wayland vigil-saver on a headless sway of its own (its Wayland display path), fed by a
          vigil-monitor of its own

Every minute (--interval) it reads /proc/PID/status (VmRSS), /proc/PID/fd and /proc/PID/stat
(utime + stime) of each program under test, prints one progress line, and at the end a table:
for each process its resident memory and descriptors at the start and at the end, the growth
per hour (the least-squares slope over the samples) and its CPU time per hour as a share of one
core. Start is the sample at minute five (the first five minutes warm caches and pools up);
runs of ten minutes or less start at the first sample. The goal is at most 1 MB/h and one
descriptor of growth for every process and at most 0.3 % of a core for the saver and the
monitor; the table marks each row, but the exit status says only whether every program ran
to the end and each monitor answered its client's requests (0), or not (1), or the command
line was wrong (2).
"""
import argparse
import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PR_SET_PDEATHSIG = 1
TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
WARM_UP_MINUTES = 5
GOAL_MB_PER_HOUR = 1.0
GOAL_FDS = 1
GOAL_CPU_PERCENT = 0.3  # of one core, for the saver and the monitor
ECHO_PORT = 7007


def say(text):
    print("soak: " + text, flush=True)


# ---- Reading a process --------------------------------------------------------------------

def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line; 12 and 13 after the name.
    return (int(fields[11]) + int(fields[12])) / TICK


def sample(pid):
    return (rss_kb(pid), descriptors(pid), cpu_seconds(pid))


def slope_per_hour(times, values):
    """The least-squares slope of values over times (seconds), per hour."""
    n = len(times)
    if n < 2:
        return 0.0
    mt = sum(times) / n
    mv = sum(values) / n
    den = sum((t - mt) ** 2 for t in times)
    if den == 0:
        return 0.0
    return sum((t - mt) * (v - mv) for t, v in zip(times, values)) / den * 3600.0


# ---- Namespaces and processes -------------------------------------------------------------

def tied_to_the_soak():
    """In the child before its exec: SIGTERM when the soak ends, however it ends (the signal
    is kept through nsenter's and unshare's execs)."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


class Stopped(Exception):
    """SIGTERM or SIGINT reached the soak: it stops its programs and ends."""


def on_signal(number, _frame):
    raise Stopped(signal.Signals(number).name)


class Namespace:
    """A network namespace with its loopback up, held by a sleeping process; programs enter
    it through nsenter, which execs them (their pid is the one Popen gives)."""

    def __init__(self, scratch):
        self.holder = subprocess.Popen(["unshare", "--net", "--", "sleep", "infinity"],
                                       stdin=subprocess.DEVNULL, preexec_fn=tied_to_the_soak)
        # unshare execs sleep once the namespace is made: wait until the holder's namespace
        # differs from ours.
        ours = os.readlink("/proc/self/ns/net")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                if os.readlink(f"/proc/{self.holder.pid}/ns/net") != ours and \
                        open(f"/proc/{self.holder.pid}/comm").read().strip() == "sleep":
                    break
            except OSError:
                pass
            time.sleep(0.01)
        else:
            raise RuntimeError("the namespace did not come up (unshare --net needs root)")
        subprocess.run(self.enter(["ip", "link", "set", "lo", "up"]), check=True)
        self.scratch = scratch

    def enter(self, argv):
        return ["nsenter", "--target", str(self.holder.pid), "--net", "--"] + argv

    def close(self):
        self.holder.kill()
        self.holder.wait()


class Program:
    """One process of a scenario: under test (sampled) or load (only kept running)."""

    def __init__(self, ns, name, argv, env=None, tested=True, pass_fds=()):
        self.name = name
        self.tested = tested
        self.log_path = os.path.join(ns.scratch, name + ".log")
        self.log = open(self.log_path, "w")
        full_env = dict(os.environ)
        for key, value in (env or {}).items():
            if value is None:
                full_env.pop(key, None)
            else:
                full_env[key] = value
        self.process = subprocess.Popen(ns.enter(argv), stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT, env=full_env,
                                        pass_fds=pass_fds, preexec_fn=tied_to_the_soak)
        self.pid = self.process.pid
        self.samples = []  # (seconds since the start, rss kB, fds, cpu s)

    def running(self):
        return self.process.poll() is None

    def wait_for(self, text, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with open(self.log_path) as f:
                if text in f.read():
                    return True
            if not self.running():
                return False
            time.sleep(0.05)
        return False

    def tail(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()[-2000:]

    def stop(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def start_xvfb(ns):
    """An Xvfb in the namespace on a display number it picks itself; returns the Program and
    the DISPLAY text. It listens on its abstract socket only, which is the namespace's own
    (-nolisten unix: a socket in /tmp/.X11-unix is shared by every namespace, and another
    namespace's server may take the same number and its path). -noreset: a bare server
    resets when its last client leaves, and one connecting during the reset is turned away
    (seen: the saver's first connection failing once in forty starts without it)."""
    read_end, write_end = os.pipe()
    xvfb = Program(ns, "Xvfb", ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                "-nolisten", "unix", "-noreset", "-screen", "0", "1280x1024x24"], tested=False,
                   pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as r:
        while not number.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        raise RuntimeError("Xvfb did not start: " + xvfb.tail())
    return xvfb, ":" + number.decode().strip()


def start_monitor(ns, bin_dir, name="vigil-monitor"):
    monitor = Program(ns, name, [os.path.join(bin_dir, "vigil-monitor")])
    if not monitor.wait_for("answering on"):
        raise RuntimeError("the monitor did not start: " + monitor.tail())
    return monitor


def x_env(display):
    return {"DISPLAY": display, "QT_QPA_PLATFORM": "xcb",
            "XDG_RUNTIME_DIR": tempfile.mkdtemp(prefix="vigil-soak-xdg-")}


# ---- The scenarios ------------------------------------------------------------------------
# Each returns its programs (load and tested alike) once they run, or raises. A scenario that
# cannot run here says why through its `missing` function (None: it can run).

def saver_scenario(ns, bin_dir):
    xvfb, display = start_xvfb(ns)
    monitor = start_monitor(ns, bin_dir)
    saver = Program(ns, "vigil-saver", [os.path.join(bin_dir, "vigil-saver")],
                    env=x_env(display))
    return [xvfb, monitor, saver]


def hack_scenario(ns, bin_dir):
    xvfb, display = start_xvfb(ns)
    monitor = start_monitor(ns, bin_dir, "vigil-monitor (hack)")
    env = x_env(display)
    window = Program(ns, "x11_probe window", [os.path.join(bin_dir, "x11_probe"), "window",
                                              "1024x768"], env=env, tested=False)
    deadline = time.monotonic() + 10
    wid = ""
    while not wid and time.monotonic() < deadline and window.running():
        with open(window.log_path) as f:
            wid = f.read().strip()
        time.sleep(0.05)
    if not wid:
        raise RuntimeError("the foreign window did not map: " + window.tail())
    hack = Program(ns, "vigil-hack", [os.path.join(bin_dir, "vigil-hack"), "-window-id", wid],
                   env=env)
    return [xvfb, monitor, window, hack]


def echo_scenario(ns, bin_dir):
    echo = Program(ns, "sockecho", [os.path.join(bin_dir, "sockecho"), str(ECHO_PORT)])
    if not echo.wait_for("listening on"):
        raise RuntimeError("sockecho did not start: " + echo.tail())
    me = os.path.abspath(__file__)
    loop = Program(ns, "client (loop)", [sys.executable, me, "--client", "loop"], tested=False)
    hold = Program(ns, "client (held)", [sys.executable, me, "--client", "hold"], tested=False)
    for client in (loop, hold):
        if not client.wait_for("connected"):
            raise RuntimeError(client.name + " did not connect: " + client.tail())
    return [echo, loop, hold]


def wayland_scenario(ns, bin_dir):
    # A headless sway of the scenario's own, in a runtime folder of its own; as an unprivileged
    # user when the soak runs as root, since sway will not run as root.
    run = os.path.join(ns.scratch, "run")
    os.mkdir(run, 0o700)
    os.chmod(ns.scratch, 0o711)
    conf = os.path.join(ns.scratch, "sway.conf")
    with open(conf, "w") as f:
        f.write("xwayland disable\n")
    os.chmod(conf, 0o644)
    as_user = []
    if os.getuid() == 0:
        os.chown(run, 65534, 65534)
        as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    sway = Program(ns, "sway", ["env", "-i", "PATH=" + os.environ.get("PATH", "/usr/bin:/bin"),
                                "HOME=" + ns.scratch, "XDG_RUNTIME_DIR=" + run,
                                "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                "WLR_LIBINPUT_NO_DEVICES=1", "WLR_HEADLESS_OUTPUTS=1"] +
                   as_user + ["sway", "-c", conf], tested=False)
    socket_path = None
    deadline = time.monotonic() + 20
    while socket_path is None and time.monotonic() < deadline and sway.running():
        for name in os.listdir(run):
            if name.startswith("wayland-") and not name.endswith(".lock"):
                socket_path = os.path.join(run, name)
        time.sleep(0.05)
    if socket_path is None:
        raise RuntimeError("sway did not start: " + sway.tail())
    monitor = start_monitor(ns, bin_dir, "vigil-monitor (wayland)")
    # The saver finds the compositor by the socket's full path and keeps a runtime folder of
    # its own user's.
    saver = Program(ns, "vigil-saver (wayland)", [os.path.join(bin_dir, "vigil-saver")],
                    env={"WAYLAND_DISPLAY": socket_path, "DISPLAY": None,
                         "QT_QPA_PLATFORM": None,
                         "XDG_RUNTIME_DIR": tempfile.mkdtemp(prefix="vigil-soak-xdg-")})
    return [sway, monitor, saver]


def wayland_missing(bin_dir):
    for tool in ("sway", "setpriv"):
        if shutil.which(tool) is None:
            return tool + " is missing (Debian: sway, util-linux)"
    if not os.access(os.path.join(bin_dir, "vigil-saver"), os.X_OK):
        return "vigil-saver is not built"
    return None


def always_here(bin_dir):
    return None


def x11_missing(bin_dir):
    for tool in ("Xvfb",):
        if shutil.which(tool) is None:
            return tool + " is missing (Debian: xvfb)"
    for program in ("vigil-saver", "vigil-hack", "x11_probe"):
        if not os.access(os.path.join(bin_dir, program), os.X_OK):
            return program + " is not built"
    return None


# name, why it cannot run here (None: it can), how it starts
SCENARIOS = [
    ("saver", x11_missing, saver_scenario),
    ("hack", x11_missing, hack_scenario),
    ("echo", always_here, echo_scenario),
    ("wayland", wayland_missing, wayland_scenario),
]


# ---- The load clients (run by the echo scenario inside its namespace) ---------------------

def client_main(kind):
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    payload = b"x" * 1000
    cycles = 0

    def exchange(s, data):
        s.sendall(data)
        got = b""
        while len(got) < len(data):
            chunk = s.recv(65536)
            if not chunk:
                raise RuntimeError("the server closed the connection")
            got += chunk
        if got != data:
            raise RuntimeError("the echo differs from what was sent")

    if kind == "hold":
        s = socket.create_connection(("127.0.0.1", ECHO_PORT), timeout=10)
        print("connected", flush=True)
        while not stop:
            exchange(s, b"still here\n")
            cycles += 1
            for _ in range(100):
                if stop:
                    break
                time.sleep(0.1)
        s.close()
    else:
        print("connected", flush=True)
        pace = 0.01
        next_at = time.monotonic()
        while not stop:
            with socket.create_connection(("127.0.0.1", ECHO_PORT), timeout=10) as s:
                exchange(s, payload)
            cycles += 1
            next_at += pace
            delay = next_at - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            else:
                next_at = time.monotonic()
    print(f"cycles {cycles}", flush=True)
    return 0


# ---- The run ------------------------------------------------------------------------------

def fmt_mb(kb):
    return f"{kb / 1024:.2f} MB"


def table(rows, interval, baseline_minute):
    out = [f"| process | RSS start | RSS end | RSS growth/h | fds start | fds end | fds growth/h "
           f"| CPU/h | goal |",
           "|---|---|---|---|---|---|---|---|---|"]
    verdicts = []
    for name, samples, cpu_goal in rows:
        times = [s[0] for s in samples]
        rss = [s[1] for s in samples]
        fds = [s[2] for s in samples]
        first, last = samples[0], samples[-1]
        span = last[0] - first[0]
        rss_growth = slope_per_hour(times, rss) / 1024
        fd_growth = slope_per_hour(times, fds)
        cpu_share = (last[3] - first[3]) / span * 100 if span > 0 else 0.0
        ok = rss_growth <= GOAL_MB_PER_HOUR and (last[2] - first[2]) <= GOAL_FDS and \
            (not cpu_goal or cpu_share <= GOAL_CPU_PERCENT)
        verdicts.append(ok)
        out.append(f"| {name} | {fmt_mb(first[1])} | {fmt_mb(last[1])} | {rss_growth:+.2f} MB "
                   f"| {first[2]} | {last[2]} | {fd_growth:+.1f} "
                   f"| {cpu_share:.3f} % ({(last[3] - first[3]) / span * 3600 if span else 0:.1f} s) "
                   f"| {'met' if ok else 'MISSED'} |")
    out.append("")
    out.append(f"Samples every {interval:g} s from minute {baseline_minute} to the end "
               f"({span / 60:.0f} minutes measured); growth is the least-squares slope, CPU per "
               "hour the share of one core (and seconds of CPU per hour).")
    return "\n".join(out), all(verdicts)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--client":
        return client_main(sys.argv[2])
    parser = argparse.ArgumentParser(description="The soak of Vigil's long-running programs.")
    parser.add_argument("minutes", nargs="?", type=int, default=60)
    parser.add_argument("--bin", required=True, help="the build's bin directory")
    parser.add_argument("--interval", type=float, default=60.0,
                        help="seconds between two samples (60)")
    parser.add_argument("--table", help="also write the final table to this file")
    parser.add_argument("--only", help="the scenarios to run, by name, comma-separated "
                        "(default: all)")
    parser.add_argument("--scratch", help="keep the programs' logs here (default: a temporary "
                        "directory, removed at the end)")
    args = parser.parse_args()
    if args.minutes < 1 or args.interval <= 0:
        parser.error("MINUTES must be at least 1 and the interval above 0")
    bin_dir = os.path.abspath(args.bin)
    scratch = args.scratch or tempfile.mkdtemp(prefix="vigil-soak-")
    os.makedirs(scratch, exist_ok=True)
    # The compositor's user (not root) must reach its runtime folder inside.
    os.chmod(scratch, 0o711)

    namespaces, programs, status = [], [], 0
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    try:
        wanted = args.only.split(",") if args.only else [name for name, _, _ in SCENARIOS]
        unknown = set(wanted) - {name for name, _, _ in SCENARIOS}
        if unknown:
            parser.error("no scenario " + ", ".join(sorted(unknown)))
        for name, missing, start in SCENARIOS:
            if name not in wanted:
                continue
            why = missing(bin_dir)
            if why:
                say(f"{name}: skipped: {why}")
                continue
            ns_dir = os.path.join(scratch, name)
            os.makedirs(ns_dir, exist_ok=True)
            ns = Namespace(ns_dir)
            namespaces.append(ns)
            started = start(ns, bin_dir)
            programs += started
            say(f"{name}: started " + ", ".join(f"{p.name} ({p.pid})" for p in started))
        tested = [p for p in programs if p.tested]
        if not tested:
            say("nothing to soak")
            return 1
        # A moment for the windows to map and the first requests to go.
        time.sleep(min(2.0, args.interval))
        steps = int(round(args.minutes * 60 / args.interval))
        baseline = int(round(WARM_UP_MINUTES * 60 / args.interval)) if args.minutes > 10 else 0
        t0 = time.monotonic()
        for step in range(steps + 1):
            if step:
                time.sleep(max(0.0, t0 + step * args.interval - time.monotonic()))
            dead = [p for p in programs if not p.running()]
            if dead:
                for p in dead:
                    say(f"{p.name} ended early (status {p.process.returncode}):\n{p.tail()}")
                return 1
            now = time.monotonic() - t0
            parts = []
            for p in tested:
                rss, fds, cpu = sample(p.pid)
                if step >= baseline:
                    p.samples.append((now, rss, fds, cpu))
                parts.append(f"{p.name} {fmt_mb(rss)} {fds} fds {cpu:.1f} s")
            say(f"minute {now / 60:.1f}/{args.minutes}: " + "; ".join(parts))
        rows = [(p.name, p.samples, p.name.startswith("vigil-saver") or
                 p.name.startswith("vigil-monitor")) for p in tested]
        text, met = table(rows, args.interval, WARM_UP_MINUTES if baseline else 0)
        print(text, flush=True)
        if args.table:
            with open(args.table, "w") as f:
                f.write(text + "\n")
        say("every goal met" if met else "a goal was missed (see the table)")
    except Stopped as e:
        say(f"stopped by {e} before the end")
        status = 1
    except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
        say(f"failed: {e}")
        status = 1
    finally:
        for p in reversed(programs):
            p.stop()
        for p in programs:
            if p.name.startswith("vigil-monitor") and status == 0:
                # Its client (the saver, vigil-hack) asked it all along: a monitor that
                # answered nothing means a program that ran without its figures.
                stopped = [line for line in p.tail().splitlines() if "stopped" in line]
                answered = re.search(r"answered (\d+)", stopped[-1]) if stopped else None
                say(f"{p.name}: {stopped[-1] if stopped else 'no stopped line'}")
                if not answered or int(answered.group(1)) == 0:
                    say(f"{p.name} answered no request")
                    status = 1
            if p.name.startswith("client"):
                counted = [line for line in p.tail().splitlines() if line.startswith("cycles")]
                if counted:
                    say(f"{p.name}: {counted[-1]}")
        for ns in namespaces:
            ns.close()
        if not args.scratch:
            shutil.rmtree(scratch, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
