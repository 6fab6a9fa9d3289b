"""The man page as installed: it renders without a warning, carries the project's version, and
describes every option of the argument scan and both environment variables."""
import os
import re
import subprocess
import unittest

from lagoon import ROOT, VERSION

PAGE = os.environ["LAGOON_MAN"]


def options_of_the_scan():
    """The option texts of the argument scan's table in src/launch.cpp."""
    with open(os.path.join(ROOT, "src", "launch.cpp")) as f:
        return re.findall(r'\{"(--[a-z]+)=?", Match::', f.read())


class ManPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
        p = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", PAGE], capture_output=True, text=True, env=env)
        cls.status, cls.text, cls.warnings = p.returncode, p.stdout, p.stderr

    def test_renders_without_warnings(self):
        self.assertEqual((self.status, self.warnings), (0, ""))

    def test_names_the_project_version(self):
        self.assertRegex(self.text.splitlines()[-1], r"^lagoon-07-dub " + re.escape(VERSION) + r"\s")

    def test_has_the_sections(self):
        for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS",
                        "EXAMPLES"]:
            self.assertRegex(self.text, r"(?m)^" + section + "$")

    def test_describes_every_option(self):
        options = set(options_of_the_scan())
        self.assertGreater(len(options), 10, "the option table was not found in src/launch.cpp")
        section = self.text.split("\nOPTIONS\n", 1)[1].split("\nENVIRONMENT\n", 1)[0]
        # Each option starts an item of its own (a line of the option list).
        items = set(re.findall(r"(?m)^ {7}(--[a-z]+)", section)) | set(re.findall(r"(?m)^ {7}--[a-z]+, (--[a-z]+)", section))
        self.assertEqual(options - items, set())

    def test_names_the_environment_and_folders(self):
        media = os.environ["LAGOON_MEDIA_DIR"]
        for word in ["MP3_SKINS_DIR", "MP3_LIBRARY_DIR", media + "/skins", media + "/library", "../skins", "../library"]:
            self.assertIn(word, self.text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
