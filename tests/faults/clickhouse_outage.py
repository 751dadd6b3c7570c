#!/usr/bin/env python3
"""ClickHouse killed (SIGKILL) and stopped (SIGSTOP) in the middle of load-data streams, on both
transports, against a private ClickHouse of the script's own:
- killed: every stream ends with an error chunk, none with a complete one;
- stopped: callers that give up and leave release everything the stream held (descriptors come
  back), and the service keeps answering its health check throughout.

  clickhouse_outage.py [--streams 5]
"""
import argparse
import json
import os
import signal
import time

import harness as h

SQL = "SELECT number, toString(number) FROM system.numbers LIMIT 50000000"


def last_chunk(payload):
    """The last JSON object of a chunked load-data body (chunk sizes are skipped)."""
    text = payload.decode("utf-8", "replace")
    start = text.rfind('{"data"')
    if start < 0:
        return None
    try:
        return json.JSONDecoder().raw_decode(text[start:])[0]
    except ValueError:
        return None


def read_all(sock, limit=60):
    data = b""
    end = time.time() + limit
    sock.settimeout(1)
    while time.time() < end:
        try:
            chunk = sock.recv(65536)
        except OSError:
            continue
        if not chunk:
            break
        data += chunk
        if len(data) > 1 << 20:
            data = data[-(1 << 20):]  # the end is what matters
    return data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--streams", type=int, default=5)
    args = ap.parse_args()
    svc = h.Service()
    try:
        for transport in ("native", "http"):
            ch = h.PrivateClickHouse()
            try:
                fields = h.over_native(ch.fields()) if transport == "native" else ch.fields()
                body = {"connect_fields": fields, "query_fields": [{"name": "sql", "value": SQL}], "limit": 1000}
                socks = [h.open_stream(svc.port, "/api/v1/load-data", body) for _ in range(args.streams)]
                for s in socks:
                    h.check(h.read_for(s, 0.3) > 0, "%s: a stream delivered nothing before the kill" % transport)
                os.kill(ch.pid(), signal.SIGKILL)
                for i, s in enumerate(socks):
                    chunk = last_chunk(read_all(s))
                    s.close()
                    h.check(chunk is not None, "%s: stream %d ended without a final chunk" % (transport, i))
                    h.check(chunk.get("error") and not chunk.get("complete"),
                            "%s: stream %d ended without an error chunk after the kill: %s" % (transport, i, chunk))
                h.check(h.health(svc.port) is not None, "%s: health check silent after the kill" % transport)
                print("%s, killed: %d streams each ended with an error chunk" % (transport, args.streams), flush=True)
            finally:
                ch.stop()

            ch = h.PrivateClickHouse()
            try:
                time.sleep(0.5)
                _, fds0, _ = svc.figures()
                fields = h.over_native(ch.fields()) if transport == "native" else ch.fields()
                body = {"connect_fields": fields, "query_fields": [{"name": "sql", "value": SQL}], "limit": 1000}
                socks = [h.open_stream(svc.port, "/api/v1/load-data", body) for _ in range(args.streams)]
                for s in socks:
                    h.read_for(s, 0.3)
                pid = ch.pid()
                os.kill(pid, signal.SIGSTOP)
                try:
                    for s in socks:
                        h.read_for(s, 0.5)  # drain what was in flight
                    h.check(h.health(svc.port) is not None, "%s: health check silent while ClickHouse is stopped" % transport)
                    for s in socks:
                        s.close()
                    deadline = time.time() + 10
                    fds = None
                    while time.time() < deadline:
                        _, fds, _ = svc.figures()
                        if fds <= fds0 + 2:
                            break
                        time.sleep(0.2)
                    h.check(fds <= fds0 + 2, "%s: descriptors held after callers left a stopped ClickHouse: %d before, %d after"
                            % (transport, fds0, fds))
                    print("%s, stopped: callers left, descriptors back to %d (from %d)" % (transport, fds, fds0), flush=True)
                finally:
                    os.kill(pid, signal.SIGCONT)
            finally:
                ch.stop()
        status, took = svc.terminate()
        h.check(status == 0, "service did not exit 0 (status %s after %.1f s)" % (status, took))
    finally:
        svc.stop()
    print("PASS clickhouse_outage")


if __name__ == "__main__":
    main()
