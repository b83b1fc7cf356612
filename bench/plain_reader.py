#!/usr/bin/env python3
"""A plain bridge reader: reads a drive file in blocks, a new connection per
block, each reply received into one reused buffer, and checks each block's
bytes against a local file.

    plain_reader.py PORT DRIVE_PATH SIZE BLOCK ROUNDS EXPECTED [same]

EXPECTED is a file holding the bytes the replies must carry: the block at an
offset is EXPECTED's bytes at that offset, or with "same" every block is
EXPECTED's first block. The checks are not part of the time.

Prints one line per round: MiB/s. Exits 1 when a reply is not the block asked
for.
"""

import mmap
import socket
import struct
import sys
import time


def request(command_line):
    text = command_line.encode("utf-16-be")
    body = struct.pack(">I", len(text)) + text + b"\xff\xff\xff\xff"
    return struct.pack("<I", len(body)) + body


def receive_into(sock, view):
    got = 0
    while got < len(view):
        n = sock.recv_into(view[got:])
        if n == 0:
            return False
        got += n
    return True


def read_block(port, path, offset, block, want, view):
    with socket.create_connection(("127.0.0.1", port)) as sock:
        sock.sendall(request("readFile|%d|%d|%s" % (block, offset, path)))
        if not receive_into(sock, view[:4]):
            return False
        (length,) = struct.unpack("<I", view[:4])
        if length != 8 + want or not receive_into(sock, view[:length]):
            return False
        result, count = struct.unpack(">iI", view[:8])
        return result == want and count == want


def read_file(port, path, size, block, buffer, expected, same):
    """Seconds spent reading, or None when a reply was wrong."""
    view = memoryview(buffer)
    offset = 0
    reading = 0.0
    while offset < size:
        want = min(block, size - offset)
        start = time.perf_counter()
        ok = read_block(port, path, offset, block, want, view)
        reading += time.perf_counter() - start
        at = 0 if same else offset
        if not ok or bytes(view[8:8 + want]) != expected[at:at + want]:
            return None
        offset += want
    return reading


def main():
    port = int(sys.argv[1])
    path = sys.argv[2]
    size = int(sys.argv[3])
    block = int(sys.argv[4])
    rounds = int(sys.argv[5])
    same = len(sys.argv) > 7 and sys.argv[7] == "same"
    buffer = bytearray(block + 64)
    with open(sys.argv[6], "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as expected:
        for _ in range(rounds):
            seconds = read_file(port, path, size, block, buffer, expected, same)
            if seconds is None:
                print("wrong reply", file=sys.stderr)
                return 1
            print("%.1f" % (size / 1048576.0 / seconds), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
