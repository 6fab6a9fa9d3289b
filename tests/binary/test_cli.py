"""The console side of the built binary: messages, statuses, the start message and the browser."""
import os
import socket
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
            self.assertEqual(p.start_line, "lagoon-07-dub playing at http://127.0.0.1:8765/?demo&theme=rainbow"
                                           "&skin=vinyl-05 (Ctrl-C to stop)\n")

    def test_bind_failure(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            out, err, status = run("--port", str(taken.getsockname()[1]))
        self.assertEqual((out, err, status), ("", "bind: Address already in use\n", 1))


if __name__ == "__main__":
    unittest.main()
