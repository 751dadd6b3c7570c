#!/usr/bin/env python3
"""Many slow readers of POST /api/v1/load-data, as a client process of its own.

    slow_streams.py PORT STREAMS SECONDS BODY_FILE [KIB_PER_S=160]

Opens STREAMS connections at once, sends the request body read from BODY_FILE on each, then
reads every answer at a slow pace (one read per stream every 100 ms of at most a tenth of
KIB_PER_S) for SECONDS and closes all of them. Prints how many streams answered 200, how many received rows,
how many waited SECONDS without a byte (starved: a machine short of CPU) and the bytes read.
"""
import asyncio
import sys

PAUSE = 0.1


async def stream(port, request, seconds, read_size, stats):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port, limit=1 << 20)
    except OSError:
        stats["refused"] += 1
        return
    try:
        writer.write(request)
        await writer.drain()
        status_line = await asyncio.wait_for(reader.readline(), timeout=seconds)
        if b" 200 " in status_line:
            stats["ok"] += 1
        else:
            stats["failed"] += 1
        deadline = asyncio.get_running_loop().time() + seconds
        flowing = False
        while asyncio.get_running_loop().time() < deadline:
            piece = await asyncio.wait_for(reader.read(read_size), timeout=seconds)
            if not piece:
                stats["ended"] += 1
                break
            if not flowing and b'"data":[' in piece:
                flowing = True
                stats["flowing"] += 1
            stats["bytes"] += len(piece)
            await asyncio.sleep(PAUSE)
    except OSError:
        stats["failed"] += 1
    except asyncio.TimeoutError:
        stats["starved"] += 1
    finally:
        writer.close()


async def main():
    port, streams, seconds, body_file = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    read_size = int(float(sys.argv[5]) * 1024 * PAUSE) if len(sys.argv) > 5 else 16 * 1024
    body = open(body_file, "rb").read()
    request = (b"POST /api/v1/load-data HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
               b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    stats = {"ok": 0, "failed": 0, "starved": 0, "refused": 0, "ended": 0, "flowing": 0, "bytes": 0}
    await asyncio.gather(*(stream(port, request, seconds, read_size, stats) for _ in range(streams)))
    print("streams=%d status200=%d rows_flowing=%d starved=%d failed=%d refused=%d ended_early=%d read=%.1fMiB" %
          (streams, stats["ok"], stats["flowing"], stats["starved"], stats["failed"], stats["refused"], stats["ended"],
           stats["bytes"] / 2**20))


asyncio.run(main())
