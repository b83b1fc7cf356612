#!/usr/bin/env python3
"""A plain bridge reader: reads a drive file in blocks, a new connection per
block, each reply received into one reused buffer.

    plain_reader.py PORT DRIVE_PATH SIZE [BLOCK] [ROUNDS]

Prints one line per round: MiB/s. Exits 1 when a reply is not the block asked
for.
"""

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


def read_file(port, path, size, block, buffer):
    view = memoryview(buffer)
    offset = 0
    while offset < size:
        want = min(block, size - offset)
        with socket.create_connection(("127.0.0.1", port)) as sock:
            sock.sendall(request("readFile|%d|%d|%s" % (block, offset, path)))
            if not receive_into(sock, view[:4]):
                return False
            (length,) = struct.unpack("<I", view[:4])
            if length > len(buffer) or not receive_into(sock, view[:length]):
                return False
            result, count = struct.unpack(">iI", view[:8])
            if result != want or count != want or length != 8 + want:
                return False
        offset += want
    return True


def main():
    port = int(sys.argv[1])
    path = sys.argv[2]
    size = int(sys.argv[3])
    block = int(sys.argv[4]) if len(sys.argv) > 4 else 1 << 20
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    buffer = bytearray(block + 64)
    for _ in range(rounds):
        start = time.perf_counter()
        if not read_file(port, path, size, block, buffer):
            print("wrong reply", file=sys.stderr)
            return 1
        print("%.1f" % (size / 1048576.0 / (time.perf_counter() - start)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
