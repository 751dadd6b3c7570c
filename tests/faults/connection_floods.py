#!/usr/bin/env python3
"""Idle keep-alive connections and slowloris clients must not make the service deaf: with
--idle connections parked after one request each and --slow clients sending a header byte
every second, a new caller's health check still answers (the slowest and median times are
printed; the check fails above --max-ms).

  connection_floods.py [--idle 10000] [--slow 1100] [--seconds 20] [--max-ms 10]
"""
import argparse
import socket
import statistics
import time

import harness as h


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--idle", type=int, default=10000)
    ap.add_argument("--slow", type=int, default=1100)
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("--max-ms", type=float, default=10.0)
    args = ap.parse_args()
    h.raise_fd_limit()
    svc = h.Service()
    idle, slow = [], []
    try:
        request = b"GET /api/health-check HTTP/1.1\r\nHost: x\r\n\r\n"
        for i in range(args.idle):
            s = socket.create_connection(("127.0.0.1", svc.port), timeout=10)
            s.sendall(request)
            h.check(s.recv(4096).startswith(b"HTTP/1.1 200"), "idle client %d got no answer" % i)
            idle.append(s)
        head = b"GET /api/health-check HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 4096
        for i in range(args.slow):
            s = socket.create_connection(("127.0.0.1", svc.port), timeout=10)
            s.setblocking(False)
            slow.append(s)
        print("open: %d idle keep-alive, %d slow senders" % (len(idle), len(slow)), flush=True)
        times = []
        end = time.time() + args.seconds
        pos = 0
        while time.time() < end:
            for s in slow:  # one byte a second each
                try:
                    s.send(head[pos % len(head):pos % len(head) + 1])
                except OSError:
                    pass
            pos += 1
            for _ in range(10):
                took = h.health(svc.port, timeout=5)
                h.check(took is not None, "health check silent under the flood")
                times.append(took * 1000)
                time.sleep(0.09)
        rss, fds, threads = svc.figures()
        times.sort()
        print("health checks: %d, median %.2f ms, p99 %.2f ms, slowest %.2f ms; service %.0f MiB, %d fds, %d threads"
              % (len(times), statistics.median(times), times[int(len(times) * 0.99) - 1], times[-1], rss, fds, threads),
              flush=True)
        h.check(times[int(len(times) * 0.99) - 1] < args.max_ms,
                "p99 of the health check above %.0f ms under the flood" % args.max_ms)
    finally:
        for s in idle + slow:
            s.close()
        svc.stop()
    print("PASS connection_floods")


if __name__ == "__main__":
    main()
