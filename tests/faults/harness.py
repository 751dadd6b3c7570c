"""Shared pieces of the fault scripts: the service binary as a process, a private ClickHouse,
plugin request bodies, raw HTTP on sockets, and the process figures (resident memory,
descriptors, threads) that every script watches.

Every script asserts its outcome and exits non-zero on failure; `run.sh` runs them in turn.
Only the Python standard library is used.
"""
import json
import os
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("SERVICE_BINARY", os.path.join(ROOT, "build", "release", "database-clickhouse"))
SERVICES_ENV = os.environ.get("SERVICES_ENV", "/tmp/connector-services/services.env")


def raise_fd_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def service_values(path=SERVICES_ENV):
    values = {}
    with open(path) as f:
        for line in f:
            if "=" in line:
                k, v = line.rstrip("\n").split("=", 1)
                values[k] = v
    return values


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


class Service:
    """The service binary running `run` on a free port, with its log in a temporary folder."""

    def __init__(self, extra_env=None):
        self.dir = tempfile.mkdtemp(prefix="faults-")
        self.port = free_port()
        env = dict(os.environ)
        env.update({
            "QUORVANE_PLUGIN_CLICKHOUSE_HTTP_HOST": "127.0.0.1",
            "QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT": str(self.port),
            "QUORVANE_PLUGIN_CLICKHOUSE_LOG_PATH": os.path.join(self.dir, "service.log"),
            "QUORVANE_PLUGIN_CLICKHOUSE_LOG_LVL": "2",
            "QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERY_URL": "",
        })
        env.update(extra_env or {})
        self.out = open(os.path.join(self.dir, "stdout"), "wb")
        self.proc = subprocess.Popen([BINARY, "--config", os.path.join(self.dir, "absent.json"), "run"],
                                     env=env, cwd=self.dir, stdout=self.out, stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.proc.poll() is not None:
                fail("service exited at start with status %s; output in %s" % (self.proc.returncode, self.dir))
            if health(self.port, timeout=0.5) is not None:
                return
            time.sleep(0.1)
        fail("service did not answer its health check within 20 s")

    def figures(self):
        """(resident MiB, open descriptors, threads) of the service process."""
        pid = self.proc.pid
        rss_kib = threads = 0
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss_kib = int(line.split()[1])
                elif line.startswith("Threads:"):
                    threads = int(line.split()[1])
        fds = len(os.listdir("/proc/%d/fd" % pid))
        return rss_kib / 1024.0, fds, threads

    def terminate(self, limit=40):
        """SIGTERM, then the exit status and the seconds it took (None when it did not end)."""
        start = time.time()
        self.proc.send_signal(signal.SIGTERM)
        try:
            status = self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            return None, time.time() - start
        return status, time.time() - start

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()


def health(port, timeout=2.0):
    """Seconds one health check took, or None when it did not answer 200 in time."""
    start = time.time()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.settimeout(timeout)
            s.sendall(b"GET /api/health-check HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        if not data.startswith(b"HTTP/1.1 200"):
            return None
        return time.time() - start
    except OSError:
        return None


def connect_fields(host, native_port, http_port, database="default", login="default", password=""):
    fields = [("host", host), ("native-port", str(native_port)), ("http-port", str(http_port)),
              ("database", database), ("login", login), ("password", password)]
    return [{"name": n, "value": v} for n, v in fields]


def over_native(fields):
    """The same fields with the HTTP port closed, so the native protocol is used."""
    return [f if f["name"] != "http-port" else {"name": "http-port", "value": "1"} for f in fields]


def clickhouse_fields(values=None, transport="http"):
    """Connection fields of the test ClickHouse; `native` closes the HTTP port so the native
    protocol is used."""
    values = values or service_values()
    http_port = values["CLICKHOUSE_HTTP_PORT"] if transport == "http" else "1"
    return connect_fields(values["CLICKHOUSE_HOST"], values["CLICKHOUSE_TCP_PORT"], http_port)


def route_bodies(fields, sql="SELECT number FROM system.numbers LIMIT 10"):
    """One valid request for every route that connects to ClickHouse."""
    q = [{"name": "sql", "value": sql}]
    rules = [{"table_name": ["system", "one"], "column": [{"name": "dummy"}]}]
    return {
        "/api/module/v1/check-connection": {"connect_fields": fields},
        "/api/v1/get-dsn": {"connect_fields": fields},
        "/api/v1/get-columns": {"connect_fields": fields, "query_fields": q},
        "/api/v1/get-rows": {"connect_fields": fields, "query_fields": q, "limit": 5, "offset": 0},
        "/api/v1/load-data": {"connect_fields": fields, "query_fields": q, "limit": 100},
        "/api/v1/table-list": {"connect_fields": fields, "limit": 5, "offset": 0},
        "/api/v1/aggregate": {"connect_fields": fields, "rule_group": rules},
        "/api/v1/aggregate-columns": {"connect_fields": fields, "rule_group": rules},
        "/api/v1/count-aggregate": {"connect_fields": fields, "rule_group": rules},
    }


def post_request(path, body):
    data = json.dumps(body).encode()
    head = ("POST %s HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
            "Connection: close\r\n\r\n" % (path, len(data))).encode()
    return head + data


def post(port, path, body, timeout=60.0):
    """(status, body bytes, seconds) of one request read to its end; status None on timeout."""
    start = time.time()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.settimeout(timeout)
            s.sendall(post_request(path, body))
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
    except OSError:
        return None, b"", time.time() - start
    status = int(data[9:12]) if data.startswith(b"HTTP/1.1 ") else None
    return status, data.partition(b"\r\n\r\n")[2], time.time() - start


def open_stream(port, path, body):
    """Sends a request and returns the socket without reading the answer."""
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(post_request(path, body))
    return s


def read_for(sock, seconds):
    """Reads for `seconds` (or until the end); the number of bytes read."""
    end = time.time() + seconds
    total = 0
    sock.settimeout(0.05)
    while time.time() < end:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        total += len(chunk)
    return total


class SilentHost:
    """Accepts TCP connections and never answers (or answers garbage when `garbage` is set)."""

    def __init__(self, garbage=False):
        import threading
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4096)
        self.port = self.listener.getsockname()[1]
        self.garbage = garbage
        self.conns = []
        self.running = True
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while self.running:
            try:
                c, _ = self.listener.accept()
            except OSError:
                return
            if self.garbage:
                try:
                    c.sendall(os.urandom(64) + b"\xff" * 64 + b"HTTP/1.1 999 ???\r\n\r\n" + os.urandom(512))
                except OSError:
                    pass
            self.conns.append(c)

    def close(self):
        self.running = False
        self.listener.close()
        for c in self.conns:
            c.close()


class PrivateClickHouse:
    """A ClickHouse of our own (scripts/services.sh with its own folder and ports), for faults
    that kill or stop the server."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="faults-ch-")
        self.http_port, self.tcp_port = free_port(), free_port()
        self.env = dict(os.environ, SERVICES_DIR=self.dir, CH_HTTP_PORT=str(self.http_port),
                        CH_TCP_PORT=str(self.tcp_port), RMQ_PORT=str(free_port()), SERVICES_ONLY="clickhouse")
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "services.sh"), "start"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)

    def pid(self):
        out = subprocess.run(["pgrep", "-f", "clickhouse-server --config-file=%s/clickhouse/config.xml" % self.dir],
                             capture_output=True, text=True).stdout.split()
        return int(out[0]) if out else None

    def fields(self):
        return connect_fields("127.0.0.1", self.tcp_port, self.http_port)

    def stop(self):
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "services.sh"), "stop"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
