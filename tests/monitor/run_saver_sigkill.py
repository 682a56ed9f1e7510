#!/usr/bin/env python3
"""scripts/run-saver killed with SIGKILL leaves nothing running.

    run_saver_sigkill.py BIN_DIR RUN_SAVER snapshot|x11

Starts the real script with the real programs (the monitor service and vigil-snapshot without a
display, or vigil-saver on an Xvfb display of its own), waits until the monitor answers and the
script's two children are running, kills the script with SIGKILL and then waits for each child
to end. This process is a child subreaper, so the orphaned children become its own: it reaps
them and reads how they ended. The monitor must stop through its own shutdown (exit 0, its
"stopped" line written); vigil-snapshot must be ended by SIGTERM before it writes its picture;
vigil-saver, once it handles SIGTERM, must run its own shutdown (exit 0).

Where it may, the test runs in a network namespace of its own, so the fixed ports 1979 and 1980
meet no other program of the machine.
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
CLONE_NEWNET = 0x40000000
TIMEOUT = 30.0  # seconds; every wait below ends as soon as its event happens

libc = ctypes.CDLL(None, use_errno=True)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def own_network():
    """A private network namespace with loopback up, where the machine allows one."""
    if libc.unshare(CLONE_NEWNET) != 0:
        print("note: no network namespace of its own; sharing the machine's", file=sys.stderr)
        return
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def wait_until(what, predicate, errors=None):
    """Waits for the predicate; on a time-out fails with what run-saver wrote (errors: a path)."""
    deadline = time.monotonic() + TIMEOUT
    while not predicate():
        if time.monotonic() > deadline:
            written = open(errors).read() if errors else ""
            try:
                udp = open("/proc/net/udp").read()
            except OSError:
                udp = ""
            fail("timed out waiting for " + what + (":\n" + written if written else "")
                 + "\n/proc/net/udp:\n" + udp)
        time.sleep(0.02)


def children_of(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except FileNotFoundError:
        return []


def command_of(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return f.read().split(b"\0")[0].decode()


def catches(pid, signo):
    """Whether the process has a handler of its own for the signal (SigCgt in its status)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return (int(line.split()[1], 16) >> (signo - 1)) & 1 == 1
    except FileNotFoundError:
        pass
    return False


def start_x_server():
    """Xvfb on a display number it picks itself; returns (process, display)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                             "-screen", "0", "1024x768x24"],
                            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            fail("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def reap(pids):
    """Waits for every pid (children of this process now) to end; gives pid -> wait status."""
    ended = {}
    deadline = time.monotonic() + TIMEOUT
    while len(ended) < len(pids) and time.monotonic() < deadline:
        for pid in pids:
            if pid in ended:
                continue
            done, status = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                ended[pid] = status
        time.sleep(0.02)
    return ended


def main():
    bin_dir, run_saver, mode = sys.argv[1:4]
    if mode not in ("snapshot", "x11"):
        fail("mode is snapshot or x11")
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        fail("cannot become a child subreaper")
    own_network()
    monitor = os.path.join(bin_dir, "vigil-monitor")
    if subprocess.run([monitor, "--probe"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode == 0:
        print("SKIP: a monitor already answers on 127.0.0.1:1979", file=sys.stderr)
        return 0

    work = tempfile.mkdtemp(prefix="vigil-sigkill-")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["TMPDIR"] = work
    xvfb = None
    if mode == "x11":
        xvfb, env["DISPLAY"] = start_x_server()

    err_path = os.path.join(work, "err")
    with open(err_path, "w") as err:
        script = subprocess.Popen([run_saver, bin_dir], env=env, stdout=subprocess.DEVNULL,
                                  stderr=err)
    program = "vigil-snapshot" if mode == "snapshot" else "vigil-saver"
    kids = {}
    try:
        def both_running():
            kids.clear()
            for pid in children_of(script.pid):
                try:
                    kids[os.path.basename(command_of(pid))] = pid
                except (FileNotFoundError, IndexError, ProcessLookupError):
                    pass
            return "vigil-monitor" in kids and program in kids

        wait_until("the monitor and " + program + " to start", both_running, err_path)
        wait_until("the monitor to answer", lambda: subprocess.run(
            [monitor, "--probe"], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode == 0, err_path)
        if mode == "x11":
            # A saver killed before it has set up its handler simply dies of the signal; the
            # test is about what happens once it runs.
            wait_until("vigil-saver to handle SIGTERM",
                       lambda: catches(kids["vigil-saver"], signal.SIGTERM), err_path)
        if script.poll() is not None:
            fail("run-saver ended before it was killed: " + open(err_path).read())

        script.send_signal(signal.SIGKILL)
        script.wait()
        ended = reap(list(kids.values()))
    finally:
        # Whatever the outcome, nothing of this test stays behind.
        for pid in kids.values():
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        if xvfb:
            xvfb.terminate()
            xvfb.wait()

    errors = open(err_path).read()
    shutil.rmtree(work, ignore_errors=True)
    for name, pid in kids.items():
        if pid not in ended:
            fail(f"{name} (pid {pid}) still ran {TIMEOUT:.0f} s after run-saver was killed:\n"
                 + errors)
    monitor_status = ended[kids["vigil-monitor"]]
    if not (os.WIFEXITED(monitor_status) and os.WEXITSTATUS(monitor_status) == 0):
        fail(f"the monitor did not stop through its shutdown (wait status {monitor_status})")
    if "vigil-monitor: stopped;" not in errors:
        fail("the monitor did not write its stopped line:\n" + errors)
    status = ended[kids[program]]
    if mode == "snapshot":
        # Ended by the signal, not by finishing its picture (it has not written one).
        if not (os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM):
            fail(f"vigil-snapshot was not ended by SIGTERM (wait status {status})")
        if "no display; rendering a snapshot" not in errors:
            fail("run-saver did not take the snapshot path:\n" + errors)
    elif not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
        fail(f"vigil-saver did not run its own shutdown (wait status {status})")
    print(f"run-saver ({mode}) killed: monitor and {program} ended with it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
