#!/usr/bin/env python3
"""A long run of concurrent mixed requests (every route, both transports, clients that read to
the end and clients that leave early): resident memory, descriptors and threads must stay flat.
Figures are sampled every --every seconds; after the first tenth of the run (warm-up), no
sample may exceed the warm-up's highest by more than --slack (memory) or 10 descriptors.

  soak.py [--minutes 30] [--concurrency 50] [--every 10] [--slack 1.5]
"""
import argparse
import random
import threading
import time

import harness as h


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float, default=30)
    ap.add_argument("--concurrency", type=int, default=50)
    ap.add_argument("--every", type=float, default=10)
    ap.add_argument("--slack", type=float, default=1.5)
    args = ap.parse_args()
    h.raise_fd_limit()
    svc = h.Service()
    stop = threading.Event()
    counts = {"ok": 0, "early": 0, "failed": 0}
    lock = threading.Lock()
    bodies = []
    for transport in ("http", "native"):
        for path, body in h.route_bodies(h.clickhouse_fields(transport=transport),
                                         sql="SELECT number, toString(number) AS s FROM system.numbers LIMIT 20000").items():
            bodies.append((path, body))

    def client():
        while not stop.is_set():
            path, body = random.choice(bodies)
            if random.random() < 0.2:
                try:
                    s = h.open_stream(svc.port, path, body)
                    h.read_for(s, random.uniform(0.0, 0.2))
                    s.close()
                    key = "early"
                except OSError:
                    key = "failed"
            else:
                status, _, _ = h.post(svc.port, path, body, timeout=60)
                key = "ok" if status is not None and status < 500 else "failed"
            with lock:
                counts[key] += 1

    workers = [threading.Thread(target=client, daemon=True) for _ in range(args.concurrency)]
    for w in workers:
        w.start()
    samples = []
    end = time.time() + args.minutes * 60
    try:
        while time.time() < end:
            time.sleep(args.every)
            rss, fds, threads = svc.figures()
            samples.append((rss, fds, threads))
            print("t=%5.0fs rss %.0f MiB, %d fds, %d threads, %s" % (args.minutes * 60 - (end - time.time()), rss, fds,
                                                                    threads, dict(counts)), flush=True)
        stop.set()
        for w in workers:
            w.join(timeout=90)
        warm = max(1, len(samples) // 10)
        rss_warm = max(s[0] for s in samples[:warm])
        fds_warm = max(s[1] for s in samples[:warm])
        thr_warm = max(s[2] for s in samples[:warm])
        rss_max = max(s[0] for s in samples[warm:] or samples)
        fds_max = max(s[1] for s in samples[warm:] or samples)
        thr_max = max(s[2] for s in samples[warm:] or samples)
        print("warm-up peak: %.0f MiB, %d fds, %d threads; later peak: %.0f MiB, %d fds, %d threads; requests %s"
              % (rss_warm, fds_warm, thr_warm, rss_max, fds_max, thr_max, dict(counts)), flush=True)
        h.check(counts["failed"] == 0, "requests failed: %s" % dict(counts))
        h.check(rss_max <= rss_warm * args.slack, "resident memory grew: %.0f MiB after warm-up peak %.0f" % (rss_max, rss_warm))
        h.check(fds_max <= fds_warm + 10, "descriptors grew: %d after warm-up peak %d" % (fds_max, fds_warm))
        h.check(thr_max <= thr_warm + 10, "threads grew: %d after warm-up peak %d" % (thr_max, thr_warm))
        status, took = svc.terminate()
        h.check(status == 0, "service did not exit 0 after the soak (status %s)" % status)
    finally:
        stop.set()
        svc.stop()
    print("PASS soak")


if __name__ == "__main__":
    main()
