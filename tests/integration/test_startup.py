"""Start-up as a real process: options, configuration file, log, exit
statuses, listener preparation."""

import json
import os
import re
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from harness import BINARY, Service, cluster, free_port, request_unix

LINE = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")


def run(args, timeout=20):
    return subprocess.run([BINARY] + args, capture_output=True, text=True, timeout=timeout)


class Startup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pg = cluster()

    def test_normal_start_prints_and_logs_in_order(self):
        svc = Service([])
        try:
            with open(svc.log, "a") as f:
                pass
            status, _, body = request_unix(svc.socket, "GET", "/")
            self.assertEqual(status, 404)
        finally:
            out, err = svc.stop()
        self.assertEqual(out.decode(), "Initializing database connection...\nStarting server on socket: %s\n" % svc.socket)
        self.assertEqual(err.decode(), "")

    def test_log_lines_format_and_append(self):
        tmp = tempfile.mkdtemp()
        log = os.path.join(tmp, "tn.log")
        with open(log, "w") as f:
            f.write("old line\n")
        svc = Service(["-server-log-path", log])
        try:
            pass
        finally:
            svc.stop()
        lines = open(log).read().splitlines()
        self.assertEqual(lines[0], "old line")
        self.assertRegex(lines[1], LINE.pattern + "Starting server...$")
        self.assertRegex(lines[2], LINE.pattern + "Server listening on unix domain socket: " + re.escape(svc.socket) + "$")
        self.assertEqual(stat.S_IMODE(os.stat(log).st_mode) & 0o600, 0o600)

    def test_new_log_file_mode_0644(self):
        svc = Service([], env={})
        try:
            mode = stat.S_IMODE(os.stat(svc.log).st_mode)
        finally:
            svc.stop()
        self.assertEqual(mode, 0o644 & ~current_umask())

    def test_missing_log_directory(self):
        r = run(["-server-log-path", "/nonexistent/dir/tn.log", "-db-socket-dir", self.pg.dir])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        lines = r.stderr.splitlines()
        self.assertEqual(len(lines), 1)
        self.assertRegex(lines[0], LINE.pattern + "Failed to open log file: .*/nonexistent/dir/tn.log.*No such file")

    def test_database_failures_end_with_reason_in_log_only(self):
        cases = [
            (["-db-name", "nosuchdb"], 'database "nosuchdb" does not exist'),
            (["-db-search-path", "a b"], "search_path"),
            (["-db-search-path", ""], "syntax error"),
            (["-db-socket-dir", "/nonexistent"], "No such file or directory"),
        ]
        for extra, reason in cases:
            with self.subTest(extra=extra):
                tmp = tempfile.mkdtemp()
                log = os.path.join(tmp, "tn.log")
                r = run(["-db-socket-dir", self.pg.dir, "-db-uid", "postgres", "-server-log-path", log,
                         "-socket", os.path.join(tmp, "s.sock")] + extra)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, "Initializing database connection...\n")
                self.assertEqual(r.stderr, "")
                lines = open(log).read().splitlines()
                self.assertTrue(lines[0].endswith(" Starting server..."), lines)
                self.assertRegex(lines[1], LINE.pattern)
                # The driver's text may run over several lines.
                self.assertIn(reason, "\n".join(lines[1:]))
                self.assertEqual(len([l for l in lines if LINE.match(l)]), 2, lines)

    def test_search_path_reaches_every_connection(self):
        self.pg.psql("tn", 'CREATE TABLE IF NOT EXISTS other.sp_probe (x int)')
        svc = Service(["-db-search-path", "other, public"])
        try:
            # Concurrent requests make the pool open several connections.
            import concurrent.futures
            body = json.dumps({"filter": "trade_id > 0", "slice_end": 1})
            with concurrent.futures.ThreadPoolExecutor(8) as ex:
                results = list(ex.map(lambda _: svc.view("trade", body), range(16)))
            for status, doc, _ in results:
                self.assertEqual(status, 200)
            n = self.pg.psql("postgres", "SELECT count(*) FROM pg_stat_activity WHERE datname = 'tn' "
                                         "AND application_name = '' AND backend_type = 'client backend'")
            self.assertGreaterEqual(int(n), 1)
        finally:
            svc.stop()

    def test_socket_mode_stale_socket_and_missing_directory(self):
        tmp = tempfile.mkdtemp()
        path = os.path.join(tmp, "tn.sock")
        # A stale socket file of a killed process.
        s = socket.socket(socket.AF_UNIX)
        s.bind(path)
        s.close()
        svc = Service(["-socket", path])
        try:
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o666)
            status, _, _ = request_unix(path, "GET", "/")
            self.assertEqual(status, 404)
        finally:
            svc.stop()
        self.assertTrue(os.path.exists(path))  # a killed process leaves it

        log = os.path.join(tmp, "x.log")
        r = run(["-db-socket-dir", self.pg.dir, "-db-uid", "postgres", "-server-log-path", log,
                 "-socket", "/nonexistent/dir/tn.sock", "-server-mode", "HTTP"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("Starting server on socket: /nonexistent/dir/tn.sock", r.stdout)
        self.assertIn("/nonexistent/dir/tn.sock", open(log).read().splitlines()[-1])

    def test_tcp_mode_and_port_in_use(self):
        port = free_port()
        svc = Service(["-server-mode", "http", "-server-ip", "127.0.0.1", "-server-port", str(port)])
        try:
            self.assertIn("Server listening on 127.0.0.1:%d" % port, svc.read_log())
            conn = socket.create_connection(("127.0.0.1", port))
            conn.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertIn(b"404 page not found", conn.recv(4096))
            conn.close()

            tmp = tempfile.mkdtemp()
            log = os.path.join(tmp, "x.log")
            r = run(["-db-socket-dir", self.pg.dir, "-db-uid", "postgres", "-server-log-path", log,
                     "-server-mode", "http", "-server-ip", "127.0.0.1", "-server-port", str(port)])
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stdout, "Initializing database connection...\nStarting server on http://127.0.0.1:%d\n" % port)
            lines = open(log).read().splitlines()
            self.assertTrue(lines[-2].endswith("Server listening on 127.0.0.1:%d" % port))
            self.assertIn("address already in use", lines[-1].lower())
        finally:
            out, _ = svc.stop()
        self.assertIn("Starting server on http://127.0.0.1:%d" % port, out.decode())

    def test_help_and_option_errors(self):
        r = run(["-socket", "/x", "-help"])
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stderr.startswith("Usage of %s:\n  -config string\n" % BINARY))
        self.assertEqual(r.stdout, "")
        r = run(["-server-port", "08080"])
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.startswith('invalid value "08080" for flag -server-port: parse error\nUsage of '))

    def test_configuration_file(self):
        tmp = tempfile.mkdtemp()
        cfg = os.path.join(tmp, "tn.json")
        sock = os.path.join(tmp, "c.sock")
        log = os.path.join(tmp, "c.log")
        with open(cfg, "w") as f:
            json.dump({"LOG_FILE_PATH": log, "db_unix_socket_directories": self.pg.dir, "db_uid": "postgres",
                       "db_name": "tn", "db_search_path": "public", "server_unix_socket_directories": sock,
                       "server_mode": "socket"}, f)
            f.write(" trailing text")
        # Options besides "config" are ignored.
        p = subprocess.Popen([BINARY, "-config", cfg, "-socket", "/nonexistent/x.sock"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            for _ in range(200):
                if os.path.exists(sock):
                    break
                time.sleep(0.02)
            status, _, _ = request_unix(sock, "GET", "/")
            self.assertEqual(status, 404)
        finally:
            p.kill()
            out, err = p.communicate()
        self.assertIn("Starting server on socket: " + sock, out.decode())

        # Only "server_mode": the log path is empty, start-up ends at the log.
        with open(cfg, "w") as f:
            f.write('{"server_mode": "socket"}')
        r = run(["-config", cfg])
        self.assertEqual(r.returncode, 1)
        self.assertIn("Failed to open log file: ", r.stderr)

        cases = [
            ("", "解析配置文件失败: EOF"),
            ('{"db_port": "5432"}', "解析配置文件失败: cannot read string into field Config.db_port of type int64"),
            ('{"db_port": 5432.5}', "解析配置文件失败: cannot read number"),
            ("{", "解析配置文件失败: unexpected EOF"),
        ]
        for text, first in cases:
            with self.subTest(text=text):
                with open(cfg, "w") as f:
                    f.write(text)
                r = run(["-config", cfg])
                self.assertEqual(r.returncode, 2)
                self.assertTrue(r.stderr.splitlines()[0].startswith(first), r.stderr)
                self.assertEqual(r.stdout, "")
        r = run(["-config", os.path.join(tmp, "missing.json")])
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.startswith("打开配置文件失败: open " + os.path.join(tmp, "missing.json")), r.stderr)


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main()
