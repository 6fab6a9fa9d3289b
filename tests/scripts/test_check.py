"""scripts/check.sh before it builds anything, run on a copy of the scripts with stubs first on PATH
for the commands that tell who runs it and what is installed (id, sudo, dpkg-query, clang++) and
for those it would run (apt-get, npm, cmake, sleep), each of which logs its arguments. Nothing is
installed or built."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
with open(os.path.join(ROOT, "scripts", "apt-packages.txt")) as f:
    LISTED = [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]


def alive(pid):
    """Whether pid runs (a zombie waiting for its parent does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def wait_until(predicate, seconds=5.0):
    deadline = time.monotonic() + seconds
    while not predicate() and time.monotonic() < deadline:
        time.sleep(0.05)
    return predicate()


class CheckScript(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="lagoon-check-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        # The script runs from its repository root: a copy holding only scripts/.
        shutil.copytree(os.path.join(ROOT, "scripts"), os.path.join(self.work, "repo", "scripts"))
        self.bin = os.path.join(self.work, "bin")
        os.makedirs(self.bin)
        self.log = os.path.join(self.work, "calls.log")

    def stub(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "%s $*" >> "%s"\n%s\n' % (name, self.log, body))
        os.chmod(path, 0o755)

    def run_check(self, uid, sudo_ok, clang=None, apt_update="exit 0", stubs=None):
        self.stub("id", 'echo %d' % uid)
        self.stub("sudo", "exit 0" if sudo_ok else 'echo "sudo: a password is required" >&2; exit 1')
        self.stub("dpkg-query", "exit 1")  # nothing is installed
        self.stub("clang++", "echo %s" % clang if clang else "exit 1")
        self.stub("apt-get", '[ "$3" != update ] || { %s; }' % apt_update)
        self.stub("sleep", "exit 0")
        self.stub("npm", "exit 9")  # the end of what is tried here
        self.stub("cmake", "exit 1")
        for name, body in (stubs or {}).items():
            self.stub(name, body)
        p = subprocess.run([os.path.join(self.work, "repo", "scripts", "check.sh")], capture_output=True, text=True,
                           env=dict(os.environ, PATH=self.bin + ":/usr/bin:/bin"), timeout=180)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                calls = f.read().splitlines()
            os.remove(self.log)
        return p, [c for c in calls if c.split()[0] in ("sudo", "apt-get", "npm", "cmake", "sleep")]

    def test_without_root_or_sudo_it_names_the_packages_and_the_command_and_stops(self):
        for clang, runtime in [("17.0.6", "libclang-rt-17-dev"), (None, "libclang-rt-dev")]:
            with self.subTest(clang=clang):
                p, calls = self.run_check(uid=1000, sudo_ok=False, clang=clang)
                missing = " ".join(sorted(set(LISTED + [runtime])))
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(p.stdout, "")
                self.assertEqual(p.stderr, "check.sh needs these Debian packages, which are not installed:\n"
                                           "  " + missing + "\n"
                                           "It installs them itself only as root or with passwordless sudo. "
                                           "Install them as root, then run it again:\n"
                                           "  apt-get update && apt-get install --no-install-recommends " + missing
                                           + "\n")
                self.assertEqual(calls, ["sudo -n true"])  # asked, and nothing run

    def test_with_passwordless_sudo_it_installs_through_sudo(self):
        p, calls = self.run_check(uid=1000, sudo_ok=True, clang="14.0.6")
        self.assertEqual(p.returncode, 9, p.stderr)
        self.assertEqual([c.split()[:4] for c in calls[:3]],
                         [["sudo", "-n", "true"], ["sudo", "-n", "apt-get", "-o"], ["sudo", "-n", "apt-get", "-o"]])

    def test_as_root_it_waits_for_the_apt_locks(self):
        # The package lists are locked twice, then free.
        busy = os.path.join(self.work, "busy")
        with open(busy, "w") as f:
            f.write("2")
        p, calls = self.run_check(uid=0, sudo_ok=False, clang="14.0.6", apt_update=(
            'n=$(cat %s); [ "$n" = 0 ] && exit 0; echo $((n - 1)) > %s; '
            'echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2; exit 100'
            % (busy, busy)))
        missing = sorted(set(LISTED + ["libclang-rt-14-dev"]))
        wait = "apt-get -o DPkg::Lock::Timeout=600"
        self.assertEqual(calls, [wait + " update -qq", "sleep 10", wait + " update -qq", "sleep 10", wait + " update -qq",
                                 wait + " install -y -qq --no-install-recommends " + " ".join(missing),
                                 "npm ci --no-audit --no-fund --loglevel=error"])
        self.assertEqual(p.returncode, 9, p.stderr)

    def test_an_apt_failure_that_is_no_lock_ends_the_run_with_its_status(self):
        p, calls = self.run_check(uid=0, sudo_ok=False, clang="14.0.6",
                                  apt_update='echo "E: The repository is not signed." >&2; exit 100')
        self.assertEqual(p.returncode, 100)
        self.assertIn("E: The repository is not signed.", p.stderr)
        self.assertEqual(calls, ["apt-get -o DPkg::Lock::Timeout=600 update -qq"])

    def test_a_process_the_tests_leave_running_fails_the_run_by_name_and_is_ended(self):
        # The whole run, every step passing, and the first ctest leaving a process behind.
        pid_file = os.path.join(self.work, "left.pid")
        leave = '[ -e %s ] || { /bin/sleep 300 >/dev/null 2>&1 & echo $! > %s; }' % (pid_file, pid_file)
        p, calls = self.run_check(uid=0, sudo_ok=False, clang="14.0.6", stubs={
            "npm": "exit 0", "npx": "exit 0", "cmake": "exit 0", "ctest": leave, "clang-tidy": "exit 0", "clang-format": "exit 0"})
        with open(pid_file) as f:
            pid = int(f.read())
        self.addCleanup(lambda: alive(pid) and os.kill(pid, 9))
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertRegex(p.stderr, r"Left running by the tests:\n  %d sleep: /bin/sleep 300 \n" % pid)
        self.assertIn("FAILED (1): survivors", p.stderr)
        # It was ended, and it was the only one named.
        self.assertTrue(wait_until(lambda: not alive(pid)))
        self.assertEqual(p.stderr.count("sleep:"), 1)

    def test_a_run_that_leaves_nothing_running_passes(self):
        p, calls = self.run_check(uid=0, sudo_ok=False, clang="14.0.6", stubs={
            "npm": "exit 0", "npx": "exit 0", "cmake": "exit 0", "ctest": "exit 0", "clang-tidy": "exit 0", "clang-format": "exit 0"})
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotIn("Left running", p.stderr)
        self.assertNotIn("environ", p.stderr, "processes that end while they are looked at are no error")


if __name__ == "__main__":
    unittest.main()
