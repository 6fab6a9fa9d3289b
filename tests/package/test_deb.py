"""Builds the .deb with CPack, installs it for real with dpkg, runs the installed player from an
empty folder, fetches a skin and a track that only /usr/share/sonodecks holds, and purges the
package again. Needs root; exits 77 (skipped) without it or when the machine already has the
program or its folders, which this test would otherwise overwrite and then remove."""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import (BUILD, SOURCE, VERSION, Player, clean_env, fetch, free_port, media, ok, read,
                     stub_opener)

PACKAGE = "lagoon-07-dub"
SHARE = "/usr/share/sonodecks"
INSTALLED = ["/usr/bin/lagoon-07-dub", "/usr/share/man/man1/lagoon-07-dub.1.gz", SHARE]


def installed():
    p = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE], capture_output=True, text=True)
    return p.returncode == 0 and "installed" in p.stdout.split()


def leftovers():
    return [p for p in INSTALLED if os.path.lexists(p)]


def skip_reason():
    if os.geteuid() != 0:
        return "dpkg -i needs root"
    if installed():
        return PACKAGE + " is installed on this machine"
    if leftovers():
        return "this machine already has " + ", ".join(leftovers())
    return None


class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="lagoon-deb-", dir=os.path.join(BUILD, "tests", "package"))
        subprocess.run([os.environ["CPACK"], "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                        "-B", cls.scratch], check=True, capture_output=True)
        debs = [n for n in os.listdir(cls.scratch) if n.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.scratch, debs[0])
        cls.install = subprocess.run(["dpkg", "-i", cls.deb], capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["dpkg", "--purge", PACKAGE], capture_output=True)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.install.returncode, 0, self.install.stderr)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), PACKAGE)
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Section"), "sound")
        self.assertEqual(self.field("Maintainer"), os.environ["LAGOON_MAINTAINER"])
        # Found by dpkg-shlibdeps from the binary, not written by hand.
        # The C++ runtime is linked in, so the C library, with the version the binary needs, is all.
        depends = self.field("Depends").split(", ")
        self.assertEqual([d.split()[0] for d in depends], ["libc6"])
        self.assertRegex(depends[0], r"^libc6 \(>= [0-9.]+\)$")

    def test_recommends_an_emoji_font(self):
        # The page draws its symbols in colour where an emoji font is installed.
        self.assertEqual(self.field("Recommends"), "fonts-noto-color-emoji")

    def test_files_of_the_package(self):
        listed = set(subprocess.run(["dpkg-query", "-L", PACKAGE], capture_output=True, text=True,
                                    check=True).stdout.split("\n"))
        expected = {"/usr/bin/lagoon-07-dub", "/usr/share/man/man1/lagoon-07-dub.1.gz",
                    "/usr/share/doc/lagoon-07-dub/copyright"}
        expected |= {SHARE + "/skins/" + n for n in media("skins", ".jpg")}
        expected |= {SHARE + "/library/" + n for n in media("library", ".mp3")}
        self.assertEqual(expected - listed, set())
        for n in media("library", ".mp3"):
            self.assertEqual(read(SHARE + "/library/" + n), read(os.path.join(SOURCE, "library", n)), n)

    def test_man_finds_the_page(self):
        p = subprocess.run(["man", "-w", PACKAGE], capture_output=True, text=True)
        self.assertEqual(p.stdout.strip(), "/usr/share/man/man1/lagoon-07-dub.1.gz", p.stderr)

    def test_serves_media_from_the_shared_folders_in_an_empty_folder(self):
        skins = [n for n in media("skins", ".jpg") if n != "vinyl-05.jpg"]
        tracks = media("library", ".mp3")
        self.assertTrue(skins and tracks, "the package carries no skin photo or no track")
        folder = tempfile.mkdtemp(prefix="lagoon-empty-")
        try:
            # Two levels down, so that neither "skins" nor "../skins" exists.
            empty = os.path.join(folder, "a", "b")
            os.makedirs(empty)
            stubs, _ = stub_opener(folder)
            env = clean_env(stubs)
            env["PATH"] = stubs + ":/usr/bin:/bin"
            port = free_port()
            with Player(["lagoon-07-dub", "--port", str(port)], empty, env) as player:
                self.assertIn(b"playing at http://127.0.0.1:%d/" % port, player.start_line)
                skin, track = skins[0], tracks[0]
                self.assertEqual(fetch(port, "/skins/" + skin),
                                 ok("image/jpeg", read(os.path.join(SOURCE, "skins", skin))))
                self.assertEqual(fetch(port, "/library/" + track),
                                 ok("audio/mpeg", read(os.path.join(SOURCE, "library", track))))
            self.assertEqual(os.listdir(empty), [])
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    # Another build's run of this test on the same machine waits here rather than meeting our
    # package half-installed. The lock is on dpkg's folder, which exists wherever dpkg does and
    # leaves no file behind; dpkg's own locks are other ones.
    lock = os.open("/var/lib/dpkg", os.O_RDONLY)
    fcntl.flock(lock, fcntl.LOCK_EX)
    reason = skip_reason()
    if reason:
        print("skipped:", reason)
        return 77
    result = unittest.main(exit=False, verbosity=2).result
    # tearDownClass has purged the package: nothing of it may remain.
    left = leftovers()
    if installed() or left:
        print("the package left the machine changed:", "installed" if installed() else "", *left)
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
