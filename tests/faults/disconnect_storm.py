#!/usr/bin/env python3
"""Clients that leave load-data streams early, one after another: the service must keep
answering its health check after every one of them, on both transports.

  disconnect_storm.py [--count 200] [--transport native|http|both]
"""
import argparse
import random
import time

import harness as h


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--transport", default="both")
    args = ap.parse_args()
    transports = ["native", "http"] if args.transport == "both" else [args.transport]
    svc = h.Service()
    try:
        for transport in transports:
            body = {"connect_fields": h.clickhouse_fields(transport=transport),
                    "query_fields": [{"name": "sql", "value": "SELECT number FROM system.numbers"}], "limit": 1000}
            slowest = 0.0
            for i in range(args.count):
                s = h.open_stream(svc.port, "/api/v1/load-data", body)
                got = h.read_for(s, random.uniform(0.3, 0.7))
                s.close()
                h.check(got > 0, "%s stream %d delivered nothing" % (transport, i))
                took = h.health(svc.port, timeout=5)
                h.check(took is not None, "%s: health check silent after %d disconnects" % (transport, i + 1))
                slowest = max(slowest, took)
            time.sleep(1)
            rss, fds, threads = svc.figures()
            print("%s: %d disconnects, slowest health check %.1f ms; after: %.0f MiB, %d fds, %d threads"
                  % (transport, args.count, slowest * 1000, rss, fds, threads), flush=True)
        status, took = svc.terminate()
        h.check(status == 0, "service did not exit 0 after the storm (status %s after %.1f s)" % (status, took))
    finally:
        svc.stop()
    print("PASS disconnect_storm")


if __name__ == "__main__":
    main()
