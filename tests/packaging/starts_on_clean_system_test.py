#!/usr/bin/env python3
"""The package installs and starts on a clean system that holds only what it depends on.

Usage: starts_on_clean_system_test.py PACKAGE_DIR
Run as root in a network namespace of its own (port 1430) under tests/e2e/with-display.

A clean Debian system with the package installed holds the required packages, the package's
dependencies (Depends and Pre-Depends, recursively; no Recommends) and the package. This
test resolves that set against this machine's Debian packages, lays out a root holding
exactly their files (hard links, so it takes seconds) and a dpkg database of them alone,
installs the package into it with dpkg, which checks its dependencies, does what the
packages' install scripts do that the program needs (the user database, the linker's cache,
GLib's, GdkPixbuf's and the MIME caches), and starts the program from its desktop entry in
that root, in a mount namespace of its own, against the display outside. The source and
build folders, the -dev packages and everything else on this machine are out of its sight.
It has started when its window shows, its loopback server answers, its web view has asked
that server, and its web process is running.
"""
import functools
import glob
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

PACKAGE = os.path.abspath(sys.argv[1])
DEB = glob.glob(os.path.join(PACKAGE, "*.deb"))[0]
# The clean root: hard links to /usr need /usr's file system, which /var/tmp is on in a
# standard layout (elsewhere the files are copied, which takes longer).
CLEAN_ROOT = tempfile.mkdtemp(prefix="nerio-clean-root.", dir="/var/tmp")


def query(*args):
    return subprocess.run(["dpkg-query", *args], capture_output=True, text=True, check=True).stdout


class Installed:
    """The Debian packages on this machine: versions, dependencies and what each provides."""

    def __init__(self):
        self.version, self.depends, self.priority, self.providers = {}, {}, {}, {}
        out = query("-W", "-f=${db:Status-Abbrev}\t${binary:Package}\t${Version}\t${Priority}\t"
                    "${Pre-Depends}, ${Depends}\t${Provides}\n")
        for line in out.splitlines():
            status, package, version, priority, depends, provides = line.split("\t")
            if not status.startswith("ii"):
                continue
            name = package.split(":")[0]
            self.version[name] = version
            self.depends[name] = depends
            self.priority[name] = priority
            for provided in filter(None, (p.strip() for p in provides.split(","))):
                m = re.match(r"([^\s(]+)(?:\s*\(=\s*([^)]+)\))?", provided)
                self.providers.setdefault(m.group(1).split(":")[0], []).append((name, m.group(2)))

    @functools.cache
    def satisfies(self, version, relation, wanted):
        if relation is None:
            return True
        if version is None:
            return False
        op = {">=": "ge", "<=": "le", ">>": "gt", "<<": "lt", "=": "eq"}[relation]
        return subprocess.run(["dpkg", "--compare-versions", version, op, wanted]).returncode == 0

    def resolve(self, alternatives):
        """The installed package that satisfies one of `alternatives` ("a (>= 1) | b"), or None."""
        candidates = []
        for alternative in alternatives.split("|"):
            m = re.match(r"\s*([^\s(:]+)(?::\S+)?\s*(?:\((<<|<=|=|>=|>>)\s*([^)]+)\))?", alternative)
            name, relation, wanted = m.groups()
            if name in self.version:
                candidates.append((name, self.version[name], relation, wanted))
            candidates += [(provider, version, relation, wanted)
                           for provider, version in self.providers.get(name, [])]
        # dpkg keeps this machine's dependencies satisfied, so a lone candidate satisfies its
        # dependency; versions only choose between several. (The program's own dependencies are
        # checked again by dpkg when it installs the package into the root.)
        if len(candidates) == 1:
            return candidates[0][0]
        return next((name for name, version, relation, wanted in candidates
                     if self.satisfies(version, relation, wanted)), None)

    def closure(self, depends):
        """Every package that `depends` (a Depends field) brings in, recursively."""
        chosen, pending = set(), [depends]
        while pending:
            for dependency in filter(None, (d.strip() for d in pending.pop().split(","))):
                package = self.resolve(dependency)
                if package is None:
                    raise AssertionError(f"no package of this system satisfies {dependency!r}")
                if package not in chosen:
                    chosen.add(package)
                    pending.append(self.depends[package])
        return chosen


def lay_out_root(packages):
    """Hard-links the files of `packages` into CLEAN_ROOT and writes its dpkg database. The
    files are this machine's own: whatever is written into the root replaces a link, never
    writes through it, and the root is read-only while the program runs."""
    # Debian 12 merges / into /usr: /bin, /lib and the like are links into /usr.
    for name in os.listdir("/"):
        if os.path.islink("/" + name) and os.readlink("/" + name).lstrip("/").startswith("usr/"):
            os.makedirs(os.path.join(CLEAN_ROOT, os.readlink("/" + name).lstrip("/")), exist_ok=True)
            os.symlink(os.readlink("/" + name), os.path.join(CLEAN_ROOT, name))
    for path in sorted(set(query("--listfiles", *sorted(packages)).splitlines())):
        if not path.startswith("/") or path.startswith("/usr/lib/debug"):
            continue
        target = CLEAN_ROOT + path
        if os.path.islink(path):
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if not os.path.lexists(target):
                os.symlink(os.readlink(path), target)
        elif os.path.isdir(path):
            os.makedirs(target, exist_ok=True)
        elif os.path.isfile(path):
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if not os.path.lexists(target):
                try:
                    os.link(path, target)
                except OSError:
                    shutil.copy2(path, target)
    # dpkg's database of the root: the entries and file lists of these packages alone.
    admin = os.path.join(CLEAN_ROOT, "var/lib/dpkg")
    for folder in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, folder), exist_ok=True)
    with open("/var/lib/dpkg/status", encoding="utf-8") as status:
        entries = status.read().split("\n\n")
    with open(os.path.join(admin, "status"), "w", encoding="utf-8") as status:
        for entry in entries:
            m = re.search(r"^Package: (\S+)$", entry, re.M)
            if m and m.group(1) in packages:
                status.write(entry.strip("\n") + "\n\n")
    for name in packages:
        for listed in glob.glob(f"/var/lib/dpkg/info/{name}.list") + glob.glob(f"/var/lib/dpkg/info/{name}:*.list"):
            shutil.copy(listed, os.path.join(admin, "info"))
    # What install scripts make that the program needs: the user database (base-passwd), the
    # linker's cache (libc6's trigger; -X leaves the library links alone) and the caches that
    # the triggers of GLib, GdkPixbuf and the MIME database build, each with the root's own tool
    # inside the root (each writes a new file: none is in a package's file list).
    for name in ("passwd", "group"):
        shutil.copy(f"/usr/share/base-passwd/{name}.master", os.path.join(CLEAN_ROOT, "etc", name))
    subprocess.run(["ldconfig", "-X", "-r", CLEAN_ROOT], check=True)
    libs = "/usr/lib/" + subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                                        text=True, check=True).stdout.strip()
    for tool, folder, args in ((f"{libs}/glib-2.0/glib-compile-schemas", "/usr/share/glib-2.0/schemas", []),
                               (f"{libs}/glib-2.0/gio-querymodules", f"{libs}/gio/modules", []),
                               (f"{libs}/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders", None, ["--update-cache"]),
                               ("/usr/bin/update-mime-database", "/usr/share/mime", [])):
        if os.path.exists(CLEAN_ROOT + tool) and (folder is None or os.path.isdir(CLEAN_ROOT + folder)):
            subprocess.run(["chroot", CLEAN_ROOT, tool, *([folder] if folder else []), *args],
                           check=True, stdout=subprocess.DEVNULL)


def descendants(pid):
    """The processes below `pid`, as (pid, command name) pairs."""
    children = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            text = open(stat).read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        ppid = int(text[text.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append((int(stat.split("/")[2]), name))
    found, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child[0])
    return found


def window_named(name):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                            capture_output=True, text=True)
    return result.stdout.split()


def web_view_connected():
    """Whether a connection to the loopback server on port 1430 is open (the test's own
    requests close theirs at once; the web view's network process keeps its open)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in open(table).read().splitlines()[1:]:
            fields = line.split()
            if fields[2].endswith(":0596") and fields[3] == "01":
                return True
    return False


def loopback_answers():
    try:
        with urllib.request.urlopen("http://127.0.0.1:1430/", timeout=5) as reply:
            return reply.status == 200
    except OSError:
        return False


class OnACleanSystem(unittest.TestCase):
    def test_the_package_installs_and_its_program_starts_from_its_desktop_entry(self):
        installed = Installed()
        depends = subprocess.run(["dpkg-deb", "--field", DEB, "Pre-Depends", "Depends"],
                                 capture_output=True, text=True, check=True).stdout
        depends = ", ".join(line.split(":", 1)[1] for line in depends.splitlines() if ":" in line)
        self.assertIn("libwebkitgtk-6.0", depends)
        required = {p for p, priority in installed.priority.items() if priority == "required"}
        packages = installed.closure(depends) | required | installed.closure(
            ", ".join(installed.depends[p] for p in required))
        self.addCleanup(shutil.rmtree, CLEAN_ROOT, ignore_errors=True)
        lay_out_root(packages)
        install = subprocess.run(["dpkg", "--root", CLEAN_ROOT, "--install", DEB], capture_output=True, text=True)
        self.assertEqual(install.returncode, 0, install.stdout + install.stderr)

        entry_file = os.path.basename(glob.glob(os.path.join(CLEAN_ROOT, "usr/share/applications/*.desktop"))[0])
        with open(os.path.join(CLEAN_ROOT, "usr/share/applications", entry_file), encoding="utf-8") as f:
            entry = f.read()
        command = shlex.split(re.search(r"^Exec=(.*)$", entry, re.M).group(1))
        name = re.search(r"^Name=(.*)$", entry, re.M).group(1)

        # Inside: the root read-only on a mount of its own (WebKit's sandbox needs its root to
        # be a mount point), the kernel's file systems, and this test's /tmp, which holds the
        # X display's socket, the session bus and the home folder.
        env = {k: os.environ[k] for k in ("HOME", "DISPLAY", "GDK_BACKEND", "DBUS_SESSION_BUS_ADDRESS",
                                          "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                          "XDG_STATE_HOME", "XDG_RUNTIME_DIR") if k in os.environ}
        env["PATH"] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
        env["LANG"] = "C.UTF-8"
        inside = (f"set -e; r={shlex.quote(CLEAN_ROOT)}; "
                  'mount --bind "$r" "$r"; mount -o remount,bind,ro "$r"; '
                  'mount -t proc proc "$r/proc"; mount --rbind /dev "$r/dev"; mount --rbind /sys "$r/sys"; '
                  'mount --rbind /tmp "$r/tmp"; mount -t tmpfs tmpfs "$r/run"; '
                  'exec chroot "$r" /usr/bin/env -i ' + " ".join(shlex.quote(f"{k}={v}") for k, v in env.items())
                  + " " + " ".join(shlex.quote(c) for c in command))
        log = open(os.path.join(PACKAGE, "clean-run.log"), "w")
        program = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", inside],
                                   stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            window = serving = loaded = web_process = False
            # Counted polls, not a clock: start-up takes one to three seconds here; the bound
            # only ends a run that never starts, on a machine as loaded as it gets.
            for _ in range(600):
                if program.poll() is not None:
                    break
                window = window or bool(window_named(name))
                serving = serving or loopback_answers()
                loaded = loaded or web_view_connected()
                if window and serving and loaded:
                    break
                time.sleep(0.1)
            # The web process that shows the page is running still (one that cannot reach the
            # display, say, ends at once).
            web_process = any(n.startswith("WebKitWebProces") for _, n in descendants(program.pid))
            running = program.poll() is None
        finally:
            if program.poll() is None:
                os.killpg(program.pid, signal.SIGTERM)
                try:
                    program.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    os.killpg(program.pid, signal.SIGKILL)
                    program.wait()
            log.close()
        with open(os.path.join(PACKAGE, "clean-run.log"), encoding="utf-8", errors="replace") as f:
            output = f.read()
        self.assertTrue(running, f"the program ended (status {program.returncode}):\n{output}")
        self.assertTrue(window, f"no window named {name!r}:\n{output}")
        self.assertTrue(serving, f"the loopback server did not answer:\n{output}")
        self.assertTrue(loaded, f"the web view did not ask the loopback server:\n{output}")
        self.assertTrue(web_process, f"the web view's web process is not running:\n{output}")
        self.assertNotIn("cannot open display", output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
