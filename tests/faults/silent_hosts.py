#!/usr/bin/env python3
"""Every route that connects, pointed at a host that accepts TCP and never answers, and at one
that answers garbage: each request is answered within the connect limit (20 s, plus a margin),
and nothing stays behind once the callers have gone (descriptors and threads back to where
they were).

  silent_hosts.py [--parallel 20]
"""
import argparse
import threading
import time

import harness as h

LIMIT = 20 + 10


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--parallel", type=int, default=20)
    args = ap.parse_args()
    svc = h.Service()
    try:
        time.sleep(0.5)
        _, fds0, threads0 = svc.figures()
        for kind in ("silent", "garbage"):
            host = h.SilentHost(garbage=(kind == "garbage"))
            try:
                fields = h.connect_fields("127.0.0.1", host.port, host.port)
                results = {}

                def call(path, body, key):
                    results[key] = h.post(svc.port, path, body, timeout=LIMIT)

                workers = []
                for path, body in h.route_bodies(fields).items():
                    for i in range(max(1, args.parallel // 9)):
                        t = threading.Thread(target=call, args=(path, body, (path, i)))
                        t.start()
                        workers.append(t)
                for t in workers:
                    t.join()
                for (path, i), (status, payload, took) in sorted(results.items()):
                    h.check(status is not None, "%s host: %s not answered within %d s" % (kind, path, LIMIT))
                    if path == "/api/v1/get-dsn":
                        pass  # builds a DSN; a probe that finds no HTTP server falls back to the native one
                    elif path == "/api/v1/load-data":
                        h.check(b'"error":""' not in payload or b'"complete":false' in payload,
                                "%s host: load-data reported success" % kind)
                    else:
                        h.check(status >= 400, "%s host: %s answered %s" % (kind, path, status))
                worst = max(r[2] for r in results.values())
                print("%s host: %d requests over %d routes answered, slowest %.1f s" % (kind, len(results), 9, worst),
                      flush=True)
                # Callers that leave early, twice: the probes must end with them, so descriptors
                # come back and a second round leaves no more threads than the first (worker
                # threads may be kept for reuse).
                after_round = []
                for _ in range(2):
                    socks = [h.open_stream(svc.port, "/api/v1/get-dsn", {"connect_fields": fields}) for _ in range(50)]
                    time.sleep(0.5)
                    for s in socks:
                        s.close()
                    deadline = time.time() + 10
                    while time.time() < deadline:
                        _, fds, threads = svc.figures()
                        if fds <= fds0 + 2:
                            break
                        time.sleep(0.2)
                    after_round.append((fds, threads))
                print("%s host, callers gone: before %d fds %d threads; rounds %s" % (kind, fds0, threads0, after_round),
                      flush=True)
                for fds, _ in after_round:
                    h.check(fds <= fds0 + 2, "%s host: descriptors stayed behind: %d before, %d after" % (kind, fds0, fds))
                h.check(after_round[1][1] <= after_round[0][1] + 2,
                        "%s host: threads grow with every round of leaving callers: %s" % (kind, after_round))
            finally:
                host.close()
    finally:
        svc.stop()
    print("PASS silent_hosts")


if __name__ == "__main__":
    main()
