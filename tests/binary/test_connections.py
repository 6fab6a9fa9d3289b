"""How the loop treats clients that are silent, slow, leave early or send too much."""
import socket
import time
import unittest

from lagoon import PAGE, Player, get, moved, ok, read_all

BIG = bytes(range(256)) * (5 * 4096)  # 5 MiB


class Connections(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Player()
        cls.p.put("run/library/big.mp3", BIG)

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()

    def test_a_silent_connection_delays_no_one_and_is_closed(self):
        silent = self.p.connect()
        try:
            # Answered while the silent one waits (a blocking server would hang here until the timeout).
            start = time.monotonic()
            self.assertEqual(self.p.request(get("/")), ok("text/html; charset=utf-8", PAGE))
            self.assertLess(time.monotonic() - start, 5)
            silent.settimeout(20)
            self.assertEqual(silent.recv(1), b"")  # closed without an answer after some seconds
            self.assertGreater(time.monotonic() - start, 5)
        finally:
            silent.close()

    def test_more_than_256_waiting_closes_the_oldest(self):
        conns = [self.p.connect() for _ in range(257)]
        try:
            conns[0].settimeout(5)
            self.assertEqual(conns[0].recv(1), b"")
            for c in conns[1:]:
                c.sendall(get("/skins/rust-01.jpgx"))
            for c in conns[1:]:
                self.assertEqual(read_all(c), moved("/skins/rust-01.jpg"))
        finally:
            for c in conns:
                c.close()

    def test_a_client_leaving_mid_answer_ends_only_that_answer(self):
        for _ in range(3):
            with self.p.connect() as c:
                c.sendall(get("/library/big.mp3"))
                c.recv(1000)
                c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        self.assertIsNone(self.p.proc.poll())
        self.assertEqual(self.p.request(get("/library/big.mp3")), ok("audio/mpeg", BIG))

    def test_a_long_request_still_gets_the_whole_answer(self):
        # A head of several receives, then a body: the body is read and dropped, so the close does
        # not reset.
        request = (b"POST /library/big.mp3 HTTP/1.1\r\nX-Pad: " + b"p" * 15000 + b"\r\nContent-Length: 20000\r\n\r\n"
                   + b"b" * 20000)
        for _ in range(3):
            self.assertEqual(self.p.request(request), ok("audio/mpeg", BIG))

    def test_a_request_in_pieces_is_answered_as_if_it_came_whole(self):
        with self.p.connect() as c:
            c.sendall(b"GET /libr")
            time.sleep(0.2)
            c.sendall(b"ary/big.mp3 HTTP/1.1\r\n\r\n")
            self.assertEqual(read_all(c), ok("audio/mpeg", BIG))


if __name__ == "__main__":
    unittest.main()
