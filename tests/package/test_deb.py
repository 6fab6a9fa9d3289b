"""Builds a release tree of its own (the real folder of installed media, the build settings of the
tree under test), makes the .deb with CPack and installs it with dpkg in a private mount
namespace: there /usr and /var are overlays whose changes live in a tmpfs that ends with the
namespace, so nothing is installed on the machine. Inside, it runs the installed player from an
empty folder, fetches a skin and a track that only the media folder holds, and purges the package
again. Needs root and mount namespaces; exits 77 (skipped) without them."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from lagoon import ROOT, STUB_BIN, VERSION, Player, check_run, fetch, file_ok, media, read

PACKAGE = "lagoon-07-dub"
SHARE = "/usr/share/sonodecks"
INSTALLED = ["/usr/bin/lagoon-07-dub", "/usr/share/man/man1/lagoon-07-dub.1.gz", "/usr/share/doc/lagoon-07-dub",
             SHARE]
TREE = os.path.join(os.environ["LAGOON_BUILD"], "tests", "package", "deb")


def package_file():
    folder = os.path.join(TREE, "pkg")
    debs = [n for n in os.listdir(folder) if n.endswith(".deb")]
    assert len(debs) == 1, debs
    return os.path.join(folder, debs[0])


def installed():
    p = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE], capture_output=True, text=True)
    return p.returncode == 0 and "installed" in p.stdout.split()


def present():
    return [p for p in INSTALLED if os.path.lexists(p)]


def build_package():
    """The release tree with the defaults a packager gets, except the settings under test."""
    cmake = os.environ["CMAKE"]
    check_run([cmake, "-S", ROOT, "-B", os.path.join(TREE, "build"), "-DCMAKE_BUILD_TYPE=Release", "-DLAGOON_TESTS=OFF",
         "-DMIRROR_ORIGIN=" + os.environ["LAGOON_MIRROR"], "-DCONTACT_EMAIL=" + os.environ["LAGOON_CONTACT"],
         "-DPACKAGE_MAINTAINER=" + os.environ["LAGOON_MAINTAINER"]])
    check_run([cmake, "--build", os.path.join(TREE, "build"), "--parallel", "2"])
    shutil.rmtree(os.path.join(TREE, "pkg"), ignore_errors=True)
    check_run([os.environ["CPACK"], "-G", "DEB", "--config", os.path.join(TREE, "build", "CPackConfig.cmake"),
         "-B", os.path.join(TREE, "pkg")])


def private_system(scratch):
    """Inside the namespace: /usr and /var become overlays with their changes in a tmpfs."""
    subprocess.run(["mount", "-t", "tmpfs", "lagoon-deb", scratch], check=True)
    for top in ["/usr", "/var"]:
        upper, work = os.path.join(scratch, top[1:]), os.path.join(scratch, top[1:] + "-work")
        os.makedirs(upper)
        os.makedirs(work)
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        "lowerdir=%s,upperdir=%s,workdir=%s" % (top, upper, work), top], check=True)


class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = package_file()
        cls.install = subprocess.run(["dpkg", "-i", cls.deb], capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["dpkg", "--purge", PACKAGE], capture_output=True)

    def setUp(self):
        self.assertEqual(self.install.returncode, 0, self.install.stderr)

    def field(self, name):
        return check_run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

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
        listed = set(check_run(["dpkg-query", "-L", PACKAGE]).stdout.split("\n"))
        expected = {"/usr/bin/lagoon-07-dub", "/usr/share/man/man1/lagoon-07-dub.1.gz",
                    "/usr/share/doc/lagoon-07-dub/copyright"}
        expected |= {SHARE + "/skins/" + n for n in media("skins", ".jpg")}
        expected |= {SHARE + "/library/" + n for n in media("library", ".mp3")}
        self.assertEqual(expected - listed, set())
        for n in media("library", ".mp3"):
            self.assertEqual(read(SHARE + "/library/" + n), read(os.path.join(ROOT, "library", n)), n)

    def test_man_finds_the_page_and_it_names_the_media_folders(self):
        p = subprocess.run(["man", "-w", PACKAGE], capture_output=True, text=True)
        self.assertEqual(p.stdout.strip(), "/usr/share/man/man1/lagoon-07-dub.1.gz", p.stderr)
        text = check_run(["man", "-E", "UTF-8", PACKAGE], env=dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")).stdout
        for folder in [SHARE + "/skins", SHARE + "/library"]:
            self.assertIn(folder, text)

    def test_serves_media_from_the_shared_folders_in_an_empty_folder(self):
        skins = [n for n in media("skins", ".jpg") if n != "vinyl-05.jpg"]
        tracks = media("library", ".mp3")
        self.assertTrue(skins and tracks, "the package carries no skin photo or no track")
        folder = tempfile.mkdtemp(prefix="lagoon-empty-")
        try:
            # Two levels down, so that neither "skins" nor "../skins" exists.
            empty = os.path.join(folder, "a", "b")
            os.makedirs(empty)
            # The installed program, found on PATH as a user would.
            with Player(bin=PACKAGE, cwd=empty, env={"PATH": STUB_BIN + ":/usr/bin:/bin"}) as player:
                self.assertIn("playing at http://127.0.0.1:%d/" % player.port, player.start_line)
                skin, track = skins[0], tracks[0]
                self.assertEqual(fetch(player.port, "/skins/" + skin), file_ok("image/jpeg", SHARE + "/skins/" + skin))
                self.assertEqual(fetch(player.port, "/library/" + track),
                                 file_ok("audio/mpeg", SHARE + "/library/" + track))
            self.assertEqual(os.listdir(empty), [])
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def inside(scratch):
    try:
        private_system(scratch)
    except subprocess.CalledProcessError as e:
        print("skipped: no overlay of /usr and /var in a mount namespace here:", e)
        return 77
    result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2).result
    # tearDownClass has purged the package: nothing of it may remain.
    left = present()
    if installed() or left:
        print("the purge left the system changed:", "installed" if installed() else "", *left)
        return 1
    return 0 if result.wasSuccessful() else 1


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        return inside(sys.argv[2])
    if os.geteuid() != 0:
        print("skipped: dpkg -i and mount namespaces need root")
        return 77
    if shutil.which("unshare") is None or subprocess.run(["unshare", "--mount", "true"]).returncode != 0:
        print("skipped: unshare --mount does not work here")
        return 77
    before = present()
    build_package()
    scratch = tempfile.mkdtemp(prefix="ns-", dir=TREE)
    try:
        status = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                                 os.path.abspath(__file__), "--inside", scratch]).returncode
    finally:
        os.rmdir(scratch)  # the tmpfs went with the namespace
    if present() != before:
        print("the machine changed:", before, "->", present())
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
