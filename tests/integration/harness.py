"""Shared pieces of the integration tests: a throwaway PostgreSQL cluster with
the sample database and a fixture database, the real service binary started
as a process, and plain HTTP over its Unix-domain or TCP socket."""

import atexit
import warnings
import http.client
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

warnings.simplefilter("ignore", ResourceWarning)

ROOT = os.environ.get("TN_ROOT", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BINARY = os.environ.get("TN_BINARY", os.path.join(ROOT, "build", "tn-history"))
PG = os.path.join(ROOT, "scripts", "pg")
PSQL = "/usr/lib/postgresql/15/bin/psql"

FIXTURE_SQL = r"""
SET client_min_messages = warning;
-- Every column type the answers know, and a NaN, a NULL row.
CREATE TABLE "Trade" (
  id int PRIMARY KEY, b bool, i2 int2, i4 int4, i8 int8, o oid, x xid, c cid,
  f8 float8, f4 float4, d date, ts timestamp, tstz timestamptz, by bytea, j json, jb jsonb,
  n numeric, bp char(5), t text, u uuid, arr int[], iv interval, max_v int, v int
);
INSERT INTO "Trade" VALUES
  (1, true, -2, 40000, 9223372036854775807, 4294967295, '731', '5',
   1.5, 1.1, '2024-03-01', '2024-03-01 12:34:56', '2024-03-01 12:34:56.5+00', '\x48693cff', '{"a": [1, 2]}',
   '{"b": 1}', 12.50, 'ab', 'a<b&c', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{1,2}', '1 day 02:00:00', 7, 9),
  (2, false, NULL, NULL, NULL, NULL, NULL, NULL, 'NaN', 'NaN', 'infinity', '-infinity', 'infinity', '\x', 'null',
   '[]', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1e-7, NULL, NULL, '2024-03-01 12:34:56.123450', NULL, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
-- Values JSON cannot carry.
CREATE TABLE "CloseLog" (id int, f8 float8);
INSERT INTO "CloseLog" VALUES (1, 1), (2, 'Infinity');
CREATE TABLE "DeliveryLog" (id int, d date);
INSERT INTO "DeliveryLog" VALUES (1, '10000-01-01');
CREATE TABLE "OrderLog" (id int, n int);
INSERT INTO "OrderLog" VALUES (1, 1), (2, 0);
"""


class Cluster:
    """A PostgreSQL cluster in a private directory: its socket lies there,
    with no TCP listener, so clusters never collide."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tnpg-")
        self.start()

    def start(self):
        subprocess.run([PG, "start", self.dir, "5432"], check=True)

    def stop(self):
        subprocess.run([PG, "stop", self.dir], check=True)

    def psql(self, db, sql=None, file=None, variables=()):
        cmd = [PSQL, "-h", self.dir, "-p", "5432", "-U", "postgres", "-d", db, "-q", "-v", "ON_ERROR_STOP=1", "-tA"]
        for v in variables:
            cmd += ["-v", v]
        cmd += ["-f", file] if file else ["-c", sql]
        return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout

    def destroy(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


_cluster = None


def cluster():
    """The shared cluster with the databases "tn" (sample data) and "fixture"."""
    global _cluster
    if _cluster is None:
        _cluster = Cluster()
        atexit.register(_cluster.destroy)
        _cluster.psql("postgres", "CREATE DATABASE tn")
        _cluster.psql("postgres", "CREATE DATABASE fixture")
        _cluster.psql("tn", file=os.path.join(ROOT, "sql", "schema.sql"))
        _cluster.psql("tn", file=os.path.join(ROOT, "sql", "generate.sql"), variables=["trades=3000"])
        _cluster.psql("tn", "CREATE SCHEMA other")
        _cluster.psql("fixture", FIXTURE_SQL)
    return _cluster


class Service:
    """The real binary, started with options; stdout and stderr captured."""

    def __init__(self, args, env=None, wait=True, db="tn", pg=None):
        self.tmp = tempfile.mkdtemp(prefix="tnsvc-")
        self.socket = os.path.join(self.tmp, "tn.sock")
        self.log = os.path.join(self.tmp, "tn.log")
        pg = pg or cluster()
        if "-server-log-path" in args:
            self.log = args[list(args).index("-server-log-path") + 1]
        base = ["-db-socket-dir", pg.dir, "-db-uid", "postgres", "-db-name", db,
                "-server-log-path", self.log, "-socket", self.socket]
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.proc = subprocess.Popen([BINARY] + base + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=full_env)
        if wait:
            self.wait_ready()

    def wait_ready(self, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("service ended: %s" % self.proc.stderr.read().decode())
            if os.path.exists(self.log) and "Server listening on" in self.read_log():
                time.sleep(0.05)
                return
            time.sleep(0.02)
        raise RuntimeError("service did not start")

    def read_log(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def log_messages(self):
        """The log's messages without their date and time prefix."""
        return [line[20:] for line in self.read_log().splitlines()]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        out, err = self.proc.communicate()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return out, err

    def connect(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(self.socket)
        s.settimeout(10)
        return s

    def post(self, table, body, path_prefix="/history/v1/views/"):
        return request_unix(self.socket, "POST", path_prefix + table, body)

    def view(self, table, definition):
        """POSTs a view definition; gives (status, parsed JSON, content type)."""
        body = definition if isinstance(definition, (bytes, str)) else json.dumps(definition)
        status, headers, data = self.post(table, body)
        return status, json.loads(data), headers.get("Content-Type")


class UnixHTTPConnection(http.client.HTTPConnection):
    def __init__(self, path):
        super().__init__("localhost", timeout=30)
        self.path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(self.path)


def request_unix(path, method, target, body=None, headers=None):
    conn = UnixHTTPConnection(path)
    try:
        if isinstance(body, str):
            body = body.encode()
        conn.request(method, target, body=body, headers=headers or {})
        resp = conn.getresponse()
        return resp.status, dict(resp.getheaders()), resp.read()
    finally:
        conn.close()


def raw_exchange(sock, data, expect_close=True):
    """Sends bytes and reads until the peer closes (or a time-out)."""
    sock.sendall(data)
    chunks = []
    try:
        while True:
            b = sock.recv(65536)
            if not b:
                break
            chunks.append(b)
            if not expect_close:
                break
    except socket.timeout:
        pass
    return b"".join(chunks)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port
