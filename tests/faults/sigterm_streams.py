#!/usr/bin/env python3
"""SIGTERM while 20 load-data streams run: the process must exit 0 within the termination limit
every time, on both transports.

  sigterm_streams.py [--trials 50] [--streams 20] [--transport native|http|both]
"""
import argparse
import time

import harness as h

LIMIT = 30 + 5  # the termination limit, and a margin for a loaded machine


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--trials", type=int, default=50)
    ap.add_argument("--streams", type=int, default=20)
    ap.add_argument("--transport", default="both")
    args = ap.parse_args()
    transports = ["native", "http"] if args.transport == "both" else [args.transport]
    for transport in transports:
        body = {"connect_fields": h.clickhouse_fields(transport=transport),
                "query_fields": [{"name": "sql", "value": "SELECT number, toString(number) FROM system.numbers"}],
                "limit": 1000}
        worst = 0.0
        for trial in range(args.trials):
            svc = h.Service()
            try:
                socks = [h.open_stream(svc.port, "/api/v1/load-data", body) for _ in range(args.streams)]
                for s in socks:
                    h.read_for(s, 0.02)  # every stream is under way; the clients then stop reading
                status, took = svc.terminate(limit=LIMIT)
                for s in socks:
                    s.close()
                h.check(status is not None, "%s trial %d: no exit within %d s of SIGTERM" % (transport, trial, LIMIT))
                h.check(status == 0, "%s trial %d: exit status %s" % (transport, trial, status))
                worst = max(worst, took)
            finally:
                svc.stop()
        print("%s: %d trials with %d streams, all exit 0, slowest exit %.2f s" % (transport, args.trials, args.streams, worst),
              flush=True)
    print("PASS sigterm_streams")


if __name__ == "__main__":
    main()
