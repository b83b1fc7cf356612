#!/usr/bin/env python3
"""The peer a bridge reader is set against: answers every connection's
request frame with one ready-made read reply, the first BLOCK bytes of FILE,
then closes.

    ready_server.py BLOCK FILE

Prints the port it listens on (127.0.0.1), then serves until killed.
"""

import socket
import struct
import sys


def receive(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def main():
    block = int(sys.argv[1])
    with open(sys.argv[2], "rb") as f:
        data = f.read(block)
    if len(data) != block:
        print("%s holds less than one block" % sys.argv[2], file=sys.stderr)
        return 1
    body = struct.pack(">iI", block, block) + data
    frame = struct.pack("<I", len(body)) + body
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(128)
    print(server.getsockname()[1], flush=True)
    while True:
        peer, _ = server.accept()
        with peer:
            head = receive(peer, 4)
            if head is None or receive(peer, struct.unpack("<I", head)[0]) is None:
                continue
            peer.sendall(frame)


if __name__ == "__main__":
    sys.exit(main())
