"""The request head is read whole, however it arrives, and nothing after it counts: one table of
request shapes against the built binary on loopback, each checked for status, Content-Range and
the length of the body."""
import socket
import time
import unittest

from lagoon import Player, read_all

TRACK = bytes(range(251)) * 4000  # 1,004,000 bytes, no byte pattern that repeats at a power of two
N = len(TRACK)


def split(response):
    """(status, fields by lower-case name, body) of one raw response."""
    head, _, body = response.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    fields = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    return int(lines[0].split()[1]), fields, body


def cookie(size):
    return ("Cookie: " + "; ".join("c%d=%s" % (i, "v" * 40) for i in range(size // 45)) + "\r\n").encode()


class RequestShapes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Player()
        cls.addClassCleanup(cls.p.stop)
        cls.p.put("run/library/t.mp3", TRACK)

    def send(self, pieces, pause=0.0):
        with self.p.connect() as s:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for piece in pieces:
                s.sendall(piece)
                if pause:
                    time.sleep(pause)
            return read_all(s)

    def test_table(self):
        line = b"GET /library/t.mp3 HTTP/1.1\r\n"
        host = b"Host: 127.0.0.1\r\n"
        ten = line + host + b"Range: bytes=100-109\r\n\r\n"
        pad = lambda n: b"X-Pad: " + b"p" * (n - len(line) - 11) + b"\r\n\r\n"  # a head of n bytes
        cases = [
            # name, pieces, pause between them, status, Content-Range, body length
            ("whole", [ten], 0, 206, "bytes 100-109/%d" % N, 10),
            ("a byte per write", [ten[i:i + 1] for i in range(len(ten))], 0.002, 206, "bytes 100-109/%d" % N, 10),
            ("split after the request line", [line, ten[len(line):]], 0.2, 206, "bytes 100-109/%d" % N, 10),
            ("split inside the blank line", [ten[:-1], ten[-1:]], 0.2, 206, "bytes 100-109/%d" % N, 10),
            ("Range after a 5 KB Cookie", [line + host + cookie(5000) + b"Range: bytes=100-109\r\n\r\n"], 0,
             206, "bytes 100-109/%d" % N, 10),
            ("Range after a 5 KB Cookie, in pieces", [line + host + cookie(5000)[:3000], cookie(5000)[3000:]
                                                      + b"Range: bytes=100-109\r\n\r\n"], 0.2,
             206, "bytes 100-109/%d" % N, 10),
            ("a head of 16 KiB", [line + pad(16384)], 0, 200, None, N),
            ("a head of 16 KiB and a byte", [line + pad(16385)], 0, 431, None, 0),
            ("a head of 17 KiB", [line + host + b"X-Pad: " + b"p" * (17 << 10) + b"\r\n\r\n"], 0, 431, None, 0),
            ("a pipelined second request", [line + b"\r\n" + line + b"Range: bytes=0-0\r\n\r\n"], 0, 200, None, N),
            ("a POST body with a Range line",
             [b"POST /library/t.mp3 HTTP/1.1\r\nContent-Length: 24\r\n\r\nRange: bytes=0-0\r\n\r\n\r\n"], 0,
             200, None, N),
            ("FIRST beyond 64 bits", [line + b"Range: bytes=99999999999999999999999-\r\n\r\n"], 0,
             416, "bytes */%d" % N, 0),
            ("LAST beyond 64 bits", [line + b"Range: bytes=0-18446744073709551616\r\n\r\n"], 0,
             206, "bytes 0-%d/%d" % (N - 1, N), N),
            ("HEAD", [b"HEAD /library/t.mp3 HTTP/1.1\r\n\r\n"], 0, 200, None, 0),
            ("HEAD of a range", [b"HEAD /library/t.mp3 HTTP/1.1\r\nRange: bytes=100-109\r\n\r\n"], 0,
             206, "bytes 100-109/%d" % N, 0),
        ]
        for name, pieces, pause, status, content_range, length in cases:
            with self.subTest(name):
                got_status, fields, body = split(self.send(pieces, pause))
                self.assertEqual(got_status, status)
                self.assertEqual(fields.get("content-range"), content_range)
                self.assertEqual(len(body), length)
                if status == 206 and length:
                    first = int(content_range.split()[1].split("-")[0])
                    self.assertEqual(body, TRACK[first:first + length])
                if status == 200 and not name.startswith("HEAD"):
                    self.assertEqual(body, TRACK)
                if name.startswith("HEAD"):
                    self.assertEqual(fields["content-length"], str(N if status == 200 else 10))

    def test_a_head_that_never_ends_is_closed_10_s_after_accept(self):
        with self.p.connect() as s:
            start = time.monotonic()
            s.sendall(b"GET /library/t.mp3 HTTP/1.1\r\n")
            while time.monotonic() - start < 15:  # a header line every second keeps it going no longer
                try:
                    s.sendall(b"X-Slow: 1\r\n")
                except OSError:
                    break
                s.settimeout(1)
                try:
                    if s.recv(1) == b"":
                        break
                except socket.timeout:
                    pass
            closed = time.monotonic() - start
        self.assertGreater(closed, 9)
        self.assertLess(closed, 12)


if __name__ == "__main__":
    unittest.main()
