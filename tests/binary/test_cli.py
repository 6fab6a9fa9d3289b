"""The console side of the built binary: messages, statuses, the start message and the browser."""
import os
import signal
import socket
import subprocess
import threading
import unittest

import lagoon
from lagoon import THEMES, Player, run, wait_for


def children(pid):
    """States of the processes whose parent is pid (a zombie shows as Z)."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[1] == str(pid):
            found.append(fields[0])
    return found


def parent(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class Options(unittest.TestCase):
    def test_informational_and_rejected_lines(self):
        version = ("lagoon-07-dub 2.1.0 (SONO_VU native standalone, 100 real-photo skins, "
                   "real-MP3 playlist library)\n")
        cases = [
            (["--version"], version, "", 0),
            (["--theme"], THEMES + "\n", "", 0),
            (["--screenshot=x", "--port", "1"], "screenshot: open http://127.0.0.1:8765/?demo&skin=vinyl-05 and "
             "capture, or see screenshot.png in repo\n", "", 0),
            (["--interval", "5"], "", "logging N/A: live audio player\n", 2),
            (["--port"], "", "unknown option --port\n", 2),
            (["--theme", "nope", "--skin", "nope"], "", "invalid theme nope\nThemes (20): " + THEMES + "\n", 2),
            (["--port", "0"], "", "invalid port 0\n", 2),
        ]
        for args, out, err, status in cases:
            with self.subTest(args=args):
                self.assertEqual(run(*args), (out, err, status))

    def test_usage_names_the_embedded_default(self):
        out, err, status = run("--skin", "wood-01", "--help")
        self.assertEqual((err, status), ("", 0))
        self.assertTrue(out.startswith("Usage: lagoon-07-dub [--theme NAME] [--skin NAME] [--port N] "))
        self.assertTrue(out.endswith("\nDefault skin: vinyl-05 (embedded)\n"))
        self.assertEqual(out.count("\n"), 5)


class StartUp(unittest.TestCase):
    def test_start_message_and_browser_address(self):
        port = lagoon.free_port()
        with Player("--theme", "nord", "--skin=wood-03", "--port", str(port), port=port) as p:
            self.assertEqual(p.start_line, "lagoon-07-dub playing at http://127.0.0.1:%d/?demo&theme=nord&skin=wood-03 "
                                           "(Ctrl-C to stop)\n" % port)
            self.assertTrue(wait_for(lambda: os.path.exists(p.opened) and open(p.opened).read().endswith("\n")))
            self.assertEqual(open(p.opened).read(), "http://127.0.0.1:%d/?demo&theme=nord&skin=wood-03\n" % port)
            # The opener's own output never reaches our console, and the server answers meanwhile.
            self.assertEqual(p.request(lagoon.get("/"))[:15], b"HTTP/1.1 200 OK")
            p.proc.kill()
            self.assertEqual(p.proc.stdout.read(), b"")
            self.assertEqual(p.proc.stderr.read(), b"")

    def test_the_opener_is_not_waited_for_and_leaves_no_zombie(self):
        with Player(env={"OPENER_SLEEP": "1"}) as p:
            self.assertTrue(wait_for(lambda: os.path.exists(p.opened)))
            self.assertEqual(p.request(lagoon.get("/"))[:15], b"HTTP/1.1 200 OK")  # while the opener still runs
            self.assertEqual(len(children(p.proc.pid)), 1)
            self.assertTrue(wait_for(lambda: children(p.proc.pid) == [], seconds=10))

    def test_defaults(self):
        with Player(port=8765, bare=True) as p:
            if not p.start_line:
                self.skipTest("port 8765 is taken on this machine")
            # Without --theme and --skin the address carries neither: the page starts from what it remembers.
            self.assertEqual(p.start_line, "lagoon-07-dub playing at http://127.0.0.1:8765/?demo (Ctrl-C to stop)\n")
            self.assertTrue(wait_for(lambda: os.path.exists(p.opened) and open(p.opened).read().endswith("\n")))
            self.assertEqual(open(p.opened).read(), "http://127.0.0.1:8765/?demo\n")

    def test_the_address_carries_what_the_command_line_gave(self):
        cases = [
            (["--skin", "wood-03"], "/?demo&skin=wood-03"),
            (["--theme=nord"], "/?demo&theme=nord"),
            (["--theme", "rainbow", "--skin", "vinyl-05"], "/?demo&theme=rainbow&skin=vinyl-05"),  # given, though defaults
        ]
        for args, query in cases:
            with self.subTest(args=args):
                port = lagoon.free_port()
                with Player(*args, "--port", str(port), port=port) as p:
                    address = "http://127.0.0.1:%d%s" % (port, query)
                    self.assertEqual(p.start_line, "lagoon-07-dub playing at %s (Ctrl-C to stop)\n" % address)
                    self.assertTrue(wait_for(lambda: os.path.exists(p.opened) and open(p.opened).read().endswith("\n")))
                    self.assertEqual(open(p.opened).read(), address + "\n")

    def test_a_port_held_by_another_program(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            out, err, status = run("--port", str(port))
        self.assertEqual((out, err, status), ("", "port %d is in use; try --port\n" % port, 1))

    def test_a_port_held_by_a_server_that_is_not_this_player(self):
        # It answers, but not as this player does.
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]

            def answer():
                c, _ = taken.accept()
                c.recv(4096)
                c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi")
                c.close()

            server = threading.Thread(target=answer)
            server.start()
            out, err, status = run("--port", str(port))
            server.join()
        self.assertEqual((out, err, status), ("", "port %d is in use; try --port\n" % port, 1))

    def test_started_again_it_opens_the_running_player(self):
        port = lagoon.free_port()
        with Player("--port", str(port), port=port) as first:
            self.assertIn("playing at", first.start_line)
            opened = os.path.join(first.folder, "second-opened.txt")
            env = dict(first.env, LAGOON_OPENED_LOG=opened)
            second = subprocess.run([lagoon.BIN, "--theme", "nord", "--port", str(port)], capture_output=True,
                                    timeout=10, env=env, cwd=first.cwd)
            address = "http://127.0.0.1:%d/?demo&theme=nord" % port
            self.assertEqual((second.stdout.decode(), second.stderr.decode(), second.returncode),
                             ("lagoon-07-dub is already playing on port %d; opened %s\n" % (port, address), "", 0))
            self.assertTrue(wait_for(lambda: os.path.exists(opened) and open(opened).read().endswith("\n")))
            self.assertEqual(open(opened).read(), address + "\n")
            self.assertEqual(first.request(lagoon.get("/"))[:15], b"HTTP/1.1 200 OK")  # the first goes on

    def test_the_browser_does_not_inherit_the_listener(self):
        # The opener stays, as a browser that xdg-open started would: after the player has ended, the
        # port must be free at once, and nothing of the player's may be held by the opener.
        port = lagoon.free_port()
        with Player("--port", str(port), port=port, env={"OPENER_SLEEP": "30"}) as p:
            self.assertTrue(wait_for(lambda: len(children(p.proc.pid)) == 1))
            opener = [int(pid) for pid in os.listdir("/proc") if pid.isdigit() and parent(int(pid)) == p.proc.pid]
            self.assertEqual(len(opener), 1)
            self.addCleanup(kill, opener[0])
            held = [os.readlink("/proc/%d/fd/%s" % (opener[0], fd)) for fd in os.listdir("/proc/%d/fd" % opener[0])]
            self.assertEqual([h for h in held if h.startswith("socket:")], [], held)
            p.proc.send_signal(signal.SIGINT)  # Ctrl-C
            p.proc.wait(10)
            self.assertEqual(parent(opener[0]) is not None, True, "the opener is still running")
            with Player("--port", str(port), port=port) as again:
                self.assertEqual(again.start_line, "lagoon-07-dub playing at http://127.0.0.1:%d/?demo (Ctrl-C to stop)\n"
                                 % port)
                self.assertEqual(again.request(lagoon.get("/"))[:15], b"HTTP/1.1 200 OK")


if __name__ == "__main__":
    unittest.main()
