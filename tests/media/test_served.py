"""The shipped media as a user gets them: the player started at the repository root serves its
skins and tracks from skins/ and library/, not from the mirror."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from lagoon import ROOT, Player, file_ok, get  # noqa: E402


class ServedFromTheRepository(unittest.TestCase):
    def test_skins_and_every_track(self):
        with Player(cwd=ROOT) as p:
            for rel in ["skins/cement-01.jpg", "skins/wood-03.jpg", "skins/bark-05.jpg"]:
                with self.subTest(rel=rel):
                    self.assertEqual(p.request(get("/" + rel)), file_ok("image/jpeg", os.path.join(ROOT, rel)))
            names = sorted(os.listdir(os.path.join(ROOT, "library")))
            self.assertEqual(len(names), 6)
            for name in names:
                with self.subTest(name=name):
                    self.assertEqual(p.request(get("/library/" + name)),
                                     file_ok("audio/mpeg", os.path.join(ROOT, "library", name)))


if __name__ == "__main__":
    unittest.main()
