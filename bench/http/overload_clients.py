#!/usr/bin/env python3
"""Clients for bench/http/overload.sh, each a separate process from the server it measures.

  overload_clients.py pipelined <port> <count>   <count> health checks sent at once on one
                                                 connection; prints the time until all answers
  overload_clients.py bodies <port> <pid>        ten connections declare 64 MiB bodies and send
                                                 63 MiB each, then stay open; prints the server's
                                                 resident memory before and while they are held
"""
import socket
import sys
import time

HEALTH = b"GET /api/health-check HTTP/1.1\r\nHost: bench\r\n\r\n"


def pipelined(port, count):
    conn = socket.create_connection(("127.0.0.1", port))
    conn.settimeout(120)
    start = time.monotonic()
    conn.sendall(HEALTH * count)
    received = b""
    while received.count(b"HTTP/1.1 200") < count:
        data = conn.recv(65536)
        if not data:
            break
        received += data
    answered = received.count(b"HTTP/1.1 200")
    print("%d pipelined health checks: %d answered in %.1f ms" % (count, answered, (time.monotonic() - start) * 1000))


def resident_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS"):
                return int(line.split()[1]) // 1024
    return -1


def bodies(port, pid):
    before = resident_mib(pid)
    piece = b"x" * (1 << 20)
    held, cut = [], 0
    for _ in range(10):
        conn = socket.create_connection(("127.0.0.1", port))
        conn.settimeout(30)
        conn.sendall(b"POST /api/health-check HTTP/1.1\r\nHost: bench\r\nContent-Length: %d\r\n\r\n" % (64 << 20))
        try:
            for _ in range(63):
                conn.sendall(piece)
        except OSError:
            cut += 1
        held.append(conn)
    time.sleep(1)
    print("resident %d MiB before, %d MiB with ten 63 MiB bodies held (%d of them refused while sending)"
          % (before, resident_mib(pid), cut))


if __name__ == "__main__":
    if sys.argv[1] == "pipelined":
        pipelined(int(sys.argv[2]), int(sys.argv[3]))
    else:
        bodies(int(sys.argv[2]), int(sys.argv[3]))
