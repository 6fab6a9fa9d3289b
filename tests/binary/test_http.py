"""The three response shapes and the search paths, on a real loopback socket."""
import os
import shutil
import tempfile
import unittest

from lagoon import NOT_FOUND, PAGE, PHOTO, Player, get, moved, ok


class Responses(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Player()

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()

    def test_page_and_embedded_photo(self):
        page = ok("text/html; charset=utf-8", PAGE)
        for request in [get("/"), get("/?demo&theme=nord&skin=vinyl-05"), b"HEAD / HTTP/1.1\r\n\r\n",
                        b"BREW /Skins/vinyl-05.jpg HTTP/1.1\r\n\r\n", b"GET\r\n/skins\r\n\r\n"]:
            with self.subTest(request=request):
                self.assertEqual(self.p.request(request), page)
        self.assertEqual(self.p.request(b"", half_close=True), page)  # a client that closes without a word
        self.assertEqual(self.p.request(get("/skins/vinyl-05")), ok("image/jpeg", PHOTO))

    def test_not_found_and_redirects(self):
        cases = {
            "/skins/wood-03.jpg?v=2": moved("/skins/wood-03.jpg"),
            "/skins/wood-03?v=2": NOT_FOUND,
            "/skins/Wood-03.jpg": NOT_FOUND,
            "/library/x.mp3?t=30": moved("/library/x.mp3"),
            "/library/x%20y.mp3": NOT_FOUND,
            "/library/sub/x.mp3": NOT_FOUND,
        }
        for target, expected in cases.items():
            with self.subTest(target=target):
                self.assertEqual(self.p.request(get(target)), expected)

    def test_a_range_request_gets_the_whole_file(self):
        self.p.put("run/library/whole.mp3", b"0123456789" * 1000)
        answer = self.p.request(b"GET /library/whole.mp3 HTTP/1.1\r\nRange: bytes=100-199\r\nConnection: keep-alive\r\n\r\n")
        self.assertEqual(answer, ok("audio/mpeg", b"0123456789" * 1000))


class SearchPath(unittest.TestCase):
    def test_folders_in_order(self):
        # The same name in every folder of the track search path, each with its own contents: the
        # earliest folder wins, and removing it reveals the next.
        base = tempfile.mkdtemp(prefix="lagoon-env-")
        with Player(env={"MP3_LIBRARY_DIR": os.path.join(base, "env")}) as p:
            layers = [os.path.join(base, "env"), os.path.join(p.cwd, "library"), os.path.join(p.folder, "library")]
            for i, folder in enumerate(layers):
                os.makedirs(folder)
                with open(os.path.join(folder, "song.mp3"), "wb") as f:
                    f.write(b"layer %d" % i)
            for i, folder in enumerate(layers):
                self.assertEqual(p.request(get("/library/song.mp3")), ok("audio/mpeg", b"layer %d" % i))
                os.remove(os.path.join(folder, "song.mp3"))
            self.assertEqual(p.request(get("/library/song.mp3")), moved("/library/song.mp3"))
        shutil.rmtree(base)

    def test_skin_folders_and_the_embedded_default(self):
        with Player(env={"MP3_SKINS_DIR": ""}) as p:
            p.put("run/skins/vinyl-05.jpg", b"not served: the default is embedded")
            p.put("skins/brick-02.jpg", b"from ../skins")
            self.assertEqual(p.request(get("/skins/vinyl-05.jpg")), ok("image/jpeg", PHOTO))
            self.assertEqual(p.request(get("/skins/brick-02.jpg")), ok("image/jpeg", b"from ../skins"))
            p.put("run/skins/brick-02.jpg")  # an empty file in the earlier folder
            self.assertEqual(p.request(get("/skins/brick-02.jpg")), ok("image/jpeg", b""))

    def test_a_folder_named_like_a_track_is_not_a_track(self):
        with Player() as p:
            os.makedirs(os.path.join(p.cwd, "library", "x.mp3"))
            p.put("library/x.mp3", b"the real file")
            self.assertEqual(p.request(get("/library/x.mp3")), ok("audio/mpeg", b"the real file"))
            os.makedirs(os.path.join(p.cwd, "library", "y.mp3"))
            self.assertEqual(p.request(get("/library/y.mp3")), moved("/library/y.mp3"))

    def test_a_file_of_two_gib_gets_no_answer(self):
        # A sparse file: its size, not its contents, is what the server refuses.
        with Player() as p:
            with open(p.put("run/library/huge.mp3"), "wb") as f:
                f.truncate(2 << 30)
            p.put("library/huge.mp3", b"a later folder is not tried")
            self.assertEqual(p.request(get("/library/huge.mp3")), b"")
            self.assertEqual(p.request(get("/")), ok("text/html; charset=utf-8", PAGE))


if __name__ == "__main__":
    unittest.main()
