"""Helpers shared by the package tests: a free loopback port, a raw GET, the 200 shape, a stub
browser opener, and a running player that is always stopped. CTest passes the settings of the
native build in the environment (see CMakeLists.txt beside this file)."""
import os
import socket
import subprocess
import time

SOURCE = os.environ["LAGOON_SOURCE"]
BUILD = os.environ["LAGOON_BUILD"]
NATIVE_BIN = os.environ["LAGOON_BIN"]
VERSION = os.environ["LAGOON_VERSION"]
PHOTO = open(os.path.join(SOURCE, "assets", "vinyl-05.jpg"), "rb").read()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(port, target):
    """The whole raw response to one GET."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(b"GET " + target.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        chunks = []
        while True:
            chunk = s.recv(1 << 16)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


def ok(content_type, body):
    return (b"HTTP/1.1 200 OK\r\nContent-Type: " + content_type.encode() + b"\r\nContent-Length: "
            + str(len(body)).encode() + b"\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n"
            + body)


def media(folder, suffix):
    """The media of the source tree that the packages carry: sorted file names."""
    path = os.path.join(SOURCE, folder)
    return sorted(n for n in os.listdir(path) if n.endswith(suffix)) if os.path.isdir(path) else []


def stub_opener(folder):
    """A folder holding an xdg-open that records the address it is given in folder/opened.txt
    instead of starting a browser; put it first on PATH."""
    stubs = os.path.join(folder, "stub-bin")
    os.makedirs(stubs, exist_ok=True)
    opened = os.path.join(folder, "opened.txt")
    with open(os.path.join(stubs, "xdg-open"), "w") as f:
        f.write('#!/bin/sh\nprintf "%s\\n" "$*" >> "' + opened + '"\n')
    os.chmod(os.path.join(stubs, "xdg-open"), 0o755)
    return stubs, opened


def clean_env(stubs):
    env = {k: v for k, v in os.environ.items() if not k.startswith("MP3_")}
    env["PATH"] = stubs + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    return env


class Player:
    """A player started with argv in cwd; start_line is its first line of output."""

    def __init__(self, argv, cwd, env):
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.start_line = self.proc.stdout.readline()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def wait_for(predicate, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def read(path):
    with open(path, "rb") as f:
        return f.read()
