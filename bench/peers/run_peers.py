#!/usr/bin/env python3
"""The peer benchmark's driver: sockecho against echo servers on raw epoll, Boost.Asio and libuv.

Every server runs at once (a TCP and a UDP instance each, on ports they pick themselves); the
load generator then runs each load against each server in turn, round after round, each
round starting one server further on (A B C D, B C D A, ...), so that a change in the machine's
load falls on all of them alike and no server always goes first. It runs
inside a private network namespace where the kernel allows one (loopback otherwise), pins the
servers and the load generator to different cores when there are enough, and prints the median
of each figure over the rounds with its spread, the ratio of sockecho to the best peer, and then,
from a separate short pass with perf (or strace) attached, the system calls each server makes
per round trip.
"""

import argparse
import os
import re
import resource
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SERVERS = [  # (name in the table, program in the bin directory, its extra arguments)
    ("sockecho", "sockecho", []),
    ("epoll", "peer_epoll", []),
    ("asio", "peer_asio", []),
    ("libuv", "peer_uv", []),
    # Not run unless asked for with --servers: the raw-epoll server watching its connections
    # edge-triggered, as sockecho's platform does (see the README's performance section).
    ("epoll-et", "peer_epoll", ["-e"]),
]
DEFAULT_SERVERS = ["sockecho", "epoll", "asio", "libuv"]


class Load:
    """One load: its row name, peer_load arguments, unit, and whether it uses UDP."""

    def __init__(self, key, title, args, unit, udp=False, lower_is_better=False, per=None,
                 threads=1):
        self.key, self.title, self.args, self.unit = key, title, args, unit
        self.udp, self.lower_is_better = udp, lower_is_better
        self.per = per  # what the system call count is divided by: "rt", "MiB" or "conn"
        self.threads = threads  # threads of the load generator that do the work


def make_loads(opts, client_threads):
    seconds = ["--seconds", str(opts.seconds)]
    threads = ["--threads", str(client_threads)]
    bulk = opts.bulk
    return [
        Load("bulk", "TCP bulk, 1 connection, %s" % human_bytes(bulk),
             ["bulk", "--bytes", str(bulk)], "MiB/s", per="MiB"),
        # Several writers of large chunks: a generator that can push a fast server well past
        # what one connection of 256 KiB chunks reaches (see bench/README.md).
        Load("bulk4", "TCP bulk, 4 connections, 1 MiB chunks, %s" % human_bytes(bulk),
             ["bulk", "--bytes", str(bulk), "--conns", "4", "--chunk", "1M"], "MiB/s",
             per="MiB", threads=4),
        Load("pp1", "ping-pong 64 B, 1 connection",
             ["pingpong", "--conns", "1", "--size", "64"] + seconds, "rt/s", per="rt"),
        Load("pp50", "ping-pong 64 B, 50 connections",
             ["pingpong", "--conns", "50", "--size", "64"] + seconds + threads, "rt/s", per="rt",
             threads=client_threads),
        # The same 50 connections in one loop of the generator: every wake-up of it finds
        # many echoes, so the server's own work per echo, not the wake-ups, sets the rate.
        Load("pp50one", "ping-pong 64 B, 50 connections, one client loop",
             ["pingpong", "--conns", "50", "--size", "64", "--threads", "1"] + seconds, "rt/s",
             per="rt"),
        Load("pp50k", "ping-pong 4 KiB, 50 connections",
             ["pingpong", "--conns", "50", "--size", "4096"] + seconds + threads, "rt/s",
             per="rt", threads=client_threads),
        Load("udp", "UDP 64 B request/reply", ["udp", "--size", "64"] + seconds, "rt/s",
             udp=True, per="rt"),
        Load("burst", "50 clients connecting at once",
             ["burst", "--conns", "50", "--size", "64", "--timeout", "30"], "s",
             lower_is_better=True, per="conn"),
    ]


def counting_args(load, quick):
    """peer_load arguments of the short counting pass: a fixed amount of work."""
    n = "500" if quick else "3000"
    if load.key in ("bulk", "bulk4"):
        return ["bulk", "--bytes", "16M" if quick else "64M"] + load.args[3:]
    if load.key == "burst":
        return load.args
    # Same shape, but a fixed number of round trips instead of a time.
    args, skip = [], False
    for a in load.args:
        if skip:
            skip = False
            continue
        if a == "--seconds":
            skip = True
            continue
        args.append(a)
    return args + ["--count", n]


def human_bytes(n):
    for unit, size in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= size and n % size == 0:
            return "%d %s" % (n // size, unit)
    return "%d B" % n


def parse_bytes(text):
    m = re.fullmatch(r"(\d+)([KMG]?)", text.strip(), re.I)
    if not m:
        raise argparse.ArgumentTypeError("not a size: " + text)
    return int(m.group(1)) << {"": 0, "K": 10, "M": 20, "G": 30}[m.group(2).upper()]


def say(text):
    print(text, flush=True)


# ---- the network namespace ----

def namespace_command():
    """The unshare command that gives a new network namespace here: plain as root, together
    with a user namespace (-r) otherwise; None where the kernel allows neither."""
    if os.environ.get("VIGIL_BENCH_IN_NETNS") or not shutil.which("unshare") \
            or not shutil.which("ip"):
        return None
    for cmd in (["unshare", "-n"], ["unshare", "-rn"]):
        probe = subprocess.run(cmd + ["sh", "-c", "ip link set lo up"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            return cmd
    return None


def reenter_in_namespace(unshare):
    """Runs this script again inside a new network namespace with its loopback up."""
    env = dict(os.environ, VIGIL_BENCH_IN_NETNS="1")
    script = 'ip link set lo up && exec "$@"'
    cmd = unshare + ["sh", "-c", script, "sh", sys.executable] + sys.argv
    os.execvpe(cmd[0], cmd, env)


# ---- cores ----

def cpu_busy(cpus, interval=0.3):
    """Share of each CPU's time spent busy over a short interval."""
    def sample():
        times = {}
        with open("/proc/stat") as f:
            for line in f:
                m = re.match(r"cpu(\d+) (.*)", line)
                if m:
                    v = [int(x) for x in m.group(2).split()]
                    times[int(m.group(1))] = (sum(v), v[3] + (v[4] if len(v) > 4 else 0))
        return times
    try:
        a = sample()
        time.sleep(interval)
        b = sample()
    except OSError:
        return {c: 0.0 for c in cpus}
    busy = {}
    for c in cpus:
        if c in a and c in b:
            total = b[c][0] - a[c][0]
            idle = b[c][1] - a[c][1]
            busy[c] = 1.0 - idle / total if total > 0 else 0.0
        else:
            busy[c] = 0.0
    return busy


def choose_cpus():
    """(server cpus, client cpus, client threads): the least busy cores, servers apart."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2:
        return None, None, 1
    busy = cpu_busy(cpus)
    order = sorted(cpus, key=lambda c: busy[c])
    # Fifty connections need a client of a few threads, or the client and not the server is
    # what the figure measures.
    if len(cpus) >= 8:
        return {order[0]}, set(order[1:5]), 4
    if len(cpus) >= 4:
        return {order[0]}, {order[1], order[2]}, 2
    return {order[0]}, {order[1]}, 1


# ---- processes ----

def pinned(cpus):
    if not cpus:
        return None
    return lambda: os.sched_setaffinity(0, cpus)


class Server:
    """One running echo server and the address it announced."""

    def __init__(self, path, extra, udp, cpus, logdir, name):
        args = [path] + extra + (["-u"] if udp else []) + ["0"]
        self.log = open(os.path.join(logdir, "%s%s.log" % (name, "-udp" if udp else "")), "w")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log,
                                     preexec_fn=pinned(cpus), text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        line = self.proc.stdout.readline() if ready else ""
        m = re.match(r"listening on ([\d.]+):(\d+)", line)
        if not m:
            self.stop()
            raise RuntimeError("%s did not announce its address (got %r)" % (path, line))
        self.address, self.port = m.group(1), int(m.group(2))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def cpu_seconds(pid):
    """CPU time the process has used so far, all its threads together: from the scheduler's
    nanosecond counts of its threads where the kernel keeps them (a server's few tenths of a
    second of work are only some tens of clock ticks), else from its clock ticks (ended
    threads too)."""
    try:
        total = 0
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, IndexError, ValueError):
        pass
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def children_cpu():
    """CPU seconds of the children this process has waited for (the load generators)."""
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run_load(loadgen, server, load_args, cpus, timeout=90.0):
    """Runs one load; returns the parsed figures (with the server's CPU seconds during the load
    as "server_cpu", the load generator's as "client_cpu" and the load's wall time as "wall"),
    or None with the reason printed."""
    before = cpu_seconds(server.proc.pid)
    client_before = children_cpu()
    started = time.monotonic()
    cmd = [loadgen, "-a", server.address, "-p", str(server.port)] + load_args
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout,
                           preexec_fn=pinned(cpus))
    except subprocess.TimeoutExpired:
        say("  ! %s: no result within %.0f s" % (" ".join(load_args), timeout))
        return None
    wall = time.monotonic() - started
    if p.returncode != 0:
        say("  ! %s: %s" % (" ".join(load_args), (p.stderr or p.stdout).strip()))
        return None
    figures = dict(kv.split("=", 1) for kv in p.stdout.split() if "=" in kv)
    after = cpu_seconds(server.proc.pid)
    if before is not None and after is not None:
        figures["server_cpu"] = after - before
    figures["client_cpu"] = children_cpu() - client_before
    figures["wall"] = wall
    return figures


def busy_shares(fig, client_cores):
    """(server's share of its core, generator's share of its cores) over one load, or None."""
    if not fig or not fig.get("wall") or "server_cpu" not in fig:
        return None
    wall = fig["wall"]
    return fig["server_cpu"] / wall, fig["client_cpu"] / (wall * max(1, client_cores))


def cpu_per_unit(load, fig):
    """The server's CPU microseconds per round trip (bulk: per MiB; burst: per connection)."""
    if not fig or "server_cpu" not in fig or not float(fig.get("total", 0)):
        return None
    units = float(fig["total"])
    if load.per == "MiB":
        units /= 1 << 20
    return fig["server_cpu"] * 1e6 / units


# ---- system call counting ----

def counter_kind():
    if shutil.which("perf"):
        p = subprocess.run(["perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "true"],
                           capture_output=True, text=True)
        if p.returncode == 0 and re.search(r"^\d+,", p.stderr, re.M):
            return "perf"
    if shutil.which("strace"):
        p = subprocess.run(["strace", "-c", "-f", "true"], capture_output=True, text=True)
        if p.returncode == 0:
            return "strace"
    return None


def count_syscalls(kind, server, loadgen, load_args, cpus, tmp, timeout):
    """System calls the server makes while the load runs, and the load's figures."""
    out = os.path.join(tmp, "count.txt")
    if kind == "perf":
        cmd = ["perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "-p", str(server.proc.pid),
               "-o", out]
    else:
        cmd = ["strace", "-c", "-f", "-p", str(server.proc.pid), "-o", out]
    counter = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.3)  # let it attach
    figures = run_load(loadgen, server, load_args, cpus, timeout)
    time.sleep(0.05)
    counter.send_signal(signal.SIGINT)
    try:
        counter.wait(10)
    except subprocess.TimeoutExpired:
        counter.kill()
        counter.wait()
    if figures is None or not os.path.exists(out):
        return None, figures
    with open(out) as f:
        text = f.read()
    if kind == "perf":
        m = re.search(r"^(\d+),", text, re.M)
    else:
        m = re.search(r"^\s*100\.00\s+\S+\s+\S+\s+(\d+)", text, re.M) \
            or re.search(r"^\s*[\d.]+\s+\S+\s+\S+\s+(\d+)(?:\s+\d+)?\s+total$", text, re.M)
    return (int(m.group(1)) if m else None), figures


# ---- the table ----

# A load generator this busy (share of its cores) is taken to be the limit of the load; the
# same share of the server's one core makes the server the limit.
GENERATOR_BOUND = 0.9
SERVER_BOUND = 0.9


def best_peer(load, peers, results):
    """The peer with the best median figure of the load, or None."""
    got = []
    for p in peers:
        vals = [v for v in results[(load.key, p)] if v is not None]
        if vals:
            got.append((statistics.median(vals), p))
    if not got:
        return None
    return (min(got) if load.lower_is_better else max(got))[1]


def limit_text(server_share, generator_share, who):
    if server_share is None or generator_share is None:
        return "-"
    if generator_share >= GENERATOR_BOUND and server_share >= SERVER_BOUND:
        return "both busy (with %s)" % who
    if generator_share >= GENERATOR_BOUND:
        return "generator-bound (with %s)" % who
    if server_share >= SERVER_BOUND:
        return "server-bound (%s)" % who
    return "neither busy (wake-ups and latency)"

def fmt(v, unit):
    if v is None:
        return "-"
    if unit == "s":
        return "%.3g s" % v if v < 1 else "%.2f s" % v
    if v >= 100000:
        return "%.0fk" % (v / 1000)
    if v >= 1000:
        return "%.1fk" % (v / 1000)
    return "%.0f" % v


def ratio_text(r):
    return "%.2f" % r if r >= 0.1 else "%.3f" % r


def cpu_ratio_text(mine, theirs, who):
    """The cheapest peer's CPU per unit over sockecho's, round by round (a round's servers share
    the machine's state of the moment): their median, with the spread and the peer."""
    ratios = [t / m for m, t in zip(mine, theirs) if m and t]
    if not ratios:
        return "-"
    text = ratio_text(statistics.median(ratios)) + "×"
    if len(ratios) > 1:
        text += " (%s–%s; %s)" % (ratio_text(min(ratios)), ratio_text(max(ratios)), who)
    else:
        text += " (%s)" % who
    return text


def cell(values, unit):
    vals = [v for v in values if v is not None]
    if not vals:
        return "failed", None
    med = statistics.median(vals)
    text = fmt(med, unit)
    if len(vals) > 1:
        text += " (%s–%s)" % (fmt(min(vals), unit).replace(" s", ""), fmt(max(vals), unit))
    if len(vals) < len(values):
        text += " [%d failed]" % (len(values) - len(vals))
    return text, med


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", required=True, help="directory with sockecho and the peer programs")
    ap.add_argument("--rounds", type=int, default=None, help="rounds (default 9, quick 1)")
    ap.add_argument("--quick", action="store_true", help="one short round: checks it all works")
    ap.add_argument("--seconds", type=float, default=None,
                    help="measured time of each ping-pong and UDP load (default 0.6, quick 0.3)")
    ap.add_argument("--bulk", type=parse_bytes, default=None,
                    help="bytes of the bulk load (default 512M, quick 32M)")
    ap.add_argument("--no-count", action="store_true", help="skip the system call counting pass")
    ap.add_argument("--counter", choices=["perf", "strace"], default=None,
                    help="what counts the system calls (default: perf where it works, else strace)")
    ap.add_argument("--limit", type=float, default=230.0,
                    help="seconds the whole run may take (default 230): no round is begun that "
                         "would end after it, and no load is let run past it")
    ap.add_argument("--servers", default=None,
                    help="comma-separated subset of: " + ",".join(n for n, _, _ in SERVERS) +
                         " (default: all but epoll-et)")
    ap.add_argument("--loads", default=None,
                    help="comma-separated subset of: bulk,bulk4,pp1,pp50,pp50one,pp50k,udp,"
                         "burst")
    opts = ap.parse_args()
    opts.rounds = opts.rounds or (1 if opts.quick else 9)
    opts.seconds = opts.seconds or (0.3 if opts.quick else 0.6)
    opts.bulk = opts.bulk or ((32 if opts.quick else 512) << 20)

    unshare = namespace_command()
    if unshare:
        reenter_in_namespace(unshare)
    in_netns = bool(os.environ.get("VIGIL_BENCH_IN_NETNS"))

    loadgen = os.path.join(opts.bin, "peer_load")
    wanted = opts.servers.split(",") if opts.servers else DEFAULT_SERVERS
    servers = [(n, os.path.join(opts.bin, p), extra) for n, p, extra in SERVERS
               if n in wanted and os.access(os.path.join(opts.bin, p), os.X_OK)]
    missing = [n for n in wanted if n not in [s for s, *_ in servers]]
    if not os.access(loadgen, os.X_OK) or not servers:
        sys.exit("run_peers: peer_load or the servers are not built in " + opts.bin)

    server_cpus, client_cpus, client_threads = choose_cpus()
    loads = make_loads(opts, client_threads)
    if opts.loads:
        wanted_loads = opts.loads.split(",")
        unknown = [k for k in wanted_loads if k not in [l.key for l in loads]]
        if unknown:
            sys.exit("run_peers: unknown load " + ",".join(unknown))
        loads = [l for l in loads if l.key in wanted_loads]
    started = time.monotonic()
    say("peer benchmark: %d rounds, %s, %d CPUs (load average %s)%s" % (
        opts.rounds, "private network namespace" if in_netns else "the machine's loopback",
        os.cpu_count(), " ".join("%.1f" % x for x in os.getloadavg()),
        ", servers on CPU %s, load generator on CPU %s" % (
            ",".join(map(str, sorted(server_cpus))), ",".join(map(str, sorted(client_cpus))))
        if server_cpus else ", not pinned"))
    if missing:
        say("not built, left out: " + ", ".join(missing))

    tmp = tempfile.mkdtemp(prefix="vigil-bench-")
    running = {}
    try:
        for name, path, extra in servers:
            running[name] = (Server(path, extra, False, server_cpus, tmp, name),
                             Server(path, extra, True, server_cpus, tmp, name))
        results = {(l.key, n): [] for l in loads for n, *_ in servers}
        cpu = {(l.key, n): [] for l in loads for n, *_ in servers}  # server CPU µs per unit
        shares = {(l.key, n): [] for l in loads for n, *_ in servers}  # (server, generator)
        client_cores = len(client_cpus) if client_cpus else (os.cpu_count() or 1)
        rounds = 0
        round_took = 0.0
        for r in range(opts.rounds):
            elapsed = time.monotonic() - started
            if r > 0 and elapsed + round_took > opts.limit:
                say("stopping after %d rounds: one more would pass the limit of %.0f s" % (
                    r, opts.limit))
                break
            round_started = time.monotonic()
            for load in loads:
                for k in range(len(servers)):
                    name = servers[(r + k) % len(servers)][0]
                    srv = running[name][1 if load.udp else 0]
                    left = opts.limit - (time.monotonic() - started)
                    fig = run_load(loadgen, srv, load.args, client_cpus,
                                   timeout=min(90.0, max(1.0, left)))
                    if fig is None:
                        say("  ! round %d, %s on %s failed" % (r + 1, load.key, name))
                    results[(load.key, name)].append(float(fig["value"]) if fig else None)
                    cpu[(load.key, name)].append(cpu_per_unit(load, fig))
                    shares[(load.key, name)].append(
                        busy_shares(fig, min(client_cores, load.threads)))
            rounds += 1
            round_took = time.monotonic() - round_started
            say("round %d of %d done (%.0f s)" % (r + 1, opts.rounds, time.monotonic() - started))

        names = [n for n, *_ in servers]
        peers = [n for n in names if n != "sockecho"]
        say("")
        say("median over %d rounds (min–max)" % rounds)
        say("")
        header = "| load | unit | " + " | ".join(names) + " |"
        if "sockecho" in names and peers:
            header += " sockecho ÷ best peer |"
        say(header)
        say("|" + "---|" * (header.count("|") - 1))
        for load in loads:
            texts, meds = [], {}
            for n in names:
                t, m = cell(results[(load.key, n)], load.unit)
                texts.append(t)
                meds[n] = m
            row = "| %s | %s | %s |" % (load.title, load.unit, " | ".join(texts))
            if "sockecho" in names and peers:
                got = [(meds[p], p) for p in peers if meds[p] is not None]
                if got and meds["sockecho"]:
                    # The best peer is the one with the best median; the ratio is taken in each
                    # round against that peer's figure of the same round, then the median.
                    best, who = min(got) if load.lower_is_better else max(got)
                    ratios = []
                    for mine, theirs in zip(results[(load.key, "sockecho")],
                                            results[(load.key, who)]):
                        if mine and theirs:
                            ratios.append(theirs / mine if load.lower_is_better else mine / theirs)
                    text = ratio_text(statistics.median(ratios))
                    if len(ratios) > 1:
                        text += "× (%s–%s; %s" % (ratio_text(min(ratios)), ratio_text(max(ratios)),
                                                  who)
                    else:
                        text += "× (%s" % who
                    if load.lower_is_better:
                        text += "; time %.1f× %s's" % (meds["sockecho"] / best, who)
                    row += " %s) |" % text
                else:
                    row += " - |"
            say(row)
        say("")
        say("ratio: sockecho's speed over the best peer's in the same round (for the burst, the "
            "peer's time over sockecho's), median over the rounds (min–max); 1.00× is even")

        say("")
        say("server CPU time per round trip in µs (bulk: per MiB), median; the last column is "
            "the cheapest peer's (by its median) over sockecho's in the same round, median over "
            "the rounds (min–max), as the speed ratio is taken (the burst is too short for the "
            "clock ticks this is counted in)")
        say("")
        say("| load | " + " | ".join(names) + (" | best peer ÷ sockecho |" if peers and
                                              "sockecho" in names else " |"))
        say("|" + "---|" * (len(names) + 1 + (1 if peers and "sockecho" in names else 0)))
        for load in loads:
            if load.per == "conn":
                continue
            meds = {}
            for n in names:
                vals = [v for v in cpu[(load.key, n)] if v is not None]
                meds[n] = statistics.median(vals) if vals else None
            row = "| %s | %s |" % (load.title, " | ".join(
                "-" if meds[n] is None else "%.1f" % meds[n] for n in names))
            if peers and "sockecho" in names:
                got = [(meds[p], p) for p in peers if meds[p]]
                row += " %s |" % (cpu_ratio_text(cpu[(load.key, "sockecho")],
                                                 cpu[(load.key, min(got)[1])], min(got)[1])
                                  if got and meds["sockecho"] else "-")
            say(row)

        say("")
        say("what limited each load: the server's CPU time over the load's wall time (share of "
            "its one core) and the load generator's (share of the cores it can use: its %d, or "
            "fewer when the load runs on fewer threads), medians; with the best peer, a load is "
            "generator-bound when the generator is %d %% busy or more, server-bound when the "
            "server is; a speed ratio of a generator-bound load says little about the servers "
            "(see bench/README.md)" % (client_cores, round(GENERATOR_BOUND * 100)))
        say("")
        say("| load | server busy: " + ", ".join(names) + " | generator busy: " +
            ", ".join(names) + " | limit |")
        say("|---|---|---|---|")
        for load in loads:
            if load.per == "conn":
                continue
            srv, gen = {}, {}
            for n in names:
                got = [x for x in shares[(load.key, n)] if x is not None]
                srv[n] = statistics.median([a for a, _ in got]) if got else None
                gen[n] = statistics.median([b for _, b in got]) if got else None
            best = best_peer(load, peers, results) or (names[0] if names else None)
            say("| %s | %s | %s | %s |" % (
                load.title,
                ", ".join("-" if srv[n] is None else "%.0f %%" % (srv[n] * 100) for n in names),
                ", ".join("-" if gen[n] is None else "%.0f %%" % (gen[n] * 100) for n in names),
                limit_text(srv.get(best), gen.get(best), best)))

        kind = None if opts.no_count else (opts.counter or counter_kind())
        if kind:
            say("")
            say("system calls per round trip (bulk: per MiB; burst: per connection), counted with "
                "%s in a separate pass" % ("perf stat -e raw_syscalls:sys_enter" if kind == "perf"
                                          else "strace -c -f"))
            say("")
            say("| load | " + " | ".join(names) + " |")
            say("|" + "---|" * (len(names) + 1))
            for load in loads:
                row = []
                for n in names:
                    srv = running[n][1 if load.udp else 0]
                    left = opts.limit - (time.monotonic() - started)
                    if left < 1:
                        row.append("(time)")
                        continue
                    calls, fig = count_syscalls(kind, srv, loadgen, counting_args(load, opts.quick),
                                                client_cpus, tmp, min(90.0, left))
                    if calls is None or fig is None:
                        row.append("-")
                        continue
                    units = float(fig["units"])
                    if load.per == "MiB":
                        units /= 1 << 20
                    row.append("%.1f" % (calls / units) if units else "-")
                say("| %s | %s |" % (load.title, " | ".join(row)))
        elif not opts.no_count:
            say("")
            say("(no perf or strace here: system calls not counted)")
        say("")
        say("took %.0f s" % (time.monotonic() - started))
    finally:
        for pair in running.values():
            for s in pair:
                s.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
