"""Faults from outside: the database restarted under the service, the
service killed and started again, many concurrent clients over both
listeners, slow clients, hostile input."""

import concurrent.futures
import json
import os
import socket
import threading
import time
import unittest

from harness import Cluster, Service, free_port, raw_exchange, request_unix


class DatabaseRestart(unittest.TestCase):
    def test_outage_gives_500_then_service_recovers(self):
        pg = Cluster()
        try:
            pg.psql("postgres", "CREATE DATABASE tn")
            pg.psql("tn", 'CREATE TABLE "Trade" (id int, symbol text); INSERT INTO "Trade" VALUES (1, \'AU\'), (2, \'AG\')')
            svc = Service([], pg=pg)
            try:
                # Fill the pool with several idle connections.
                with concurrent.futures.ThreadPoolExecutor(6) as ex:
                    for status, _, _ in ex.map(lambda _: svc.view("trade", {}), range(12)):
                        self.assertEqual(status, 200)
                pg.stop()
                status, doc, _ = svc.view("trade", {})
                self.assertEqual(status, 500)
                self.assertTrue(doc["error"], doc)
                pg.start()
                # Broken pooled connections are dropped; no restart of the service.
                for _ in range(8):
                    status, doc, _ = svc.view("trade", {"filter": "symbol = 'AU'"})
                    self.assertEqual(status, 200, doc)
                    self.assertEqual(doc["total_count"], 1)
            finally:
                svc.stop()
        finally:
            pg.destroy()


class ManyClients(unittest.TestCase):
    def test_200_clients_over_both_listeners_and_slow_senders(self):
        from harness import cluster
        pg = cluster()
        ids = pg.psql("tn", 'SELECT trade_id FROM "Trade" ORDER BY id LIMIT 200').split()
        port = free_port()
        tcp = Service(["-server-mode", "http", "-server-ip", "127.0.0.1", "-server-port", str(port)])
        unix = Service([])
        try:
            # Slow clients: each sends its request one byte at a time.
            stop = threading.Event()

            def slow():
                s = unix.connect()
                body = b'{"filter": "trade_id > 0", "slice_end": 1}'
                req = b"POST /history/v1/views/trade HTTP/1.1\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)
                for b in req:
                    if stop.is_set():
                        break
                    s.send(bytes([b]))
                    time.sleep(0.02)
                s.close()

            slow_threads = [threading.Thread(target=slow) for _ in range(3)]
            for t in slow_threads:
                t.start()

            def one(i):
                trade_id = ids[i]
                body = json.dumps({"filter": "trade_id = %s" % trade_id})
                if i % 2:
                    status, _, raw = request_unix(unix.socket, "POST", "/history/v1/views/trade", body)
                else:
                    import http.client
                    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                    c.request("POST", "/history/v1/views/trade", body=body)
                    r = c.getresponse()
                    status, raw = r.status, r.read()
                    c.close()
                return trade_id, status, json.loads(raw)

            started = time.time()
            with concurrent.futures.ThreadPoolExecutor(200) as ex:
                results = list(ex.map(one, range(200)))
            elapsed = time.time() - started
            stop.set()
            for t in slow_threads:
                t.join()
            for trade_id, status, doc in results:
                self.assertEqual(status, 200, doc)
                self.assertEqual(doc["total_count"], 1)
                self.assertEqual(str(doc["datas"][0]["trade_id"]), trade_id)
            # The slow clients (seconds each) did not hold the others back.
            self.assertLess(elapsed, 20)
        finally:
            tcp.stop()
            unix.stop()

    def test_hostile_input_keeps_service_up(self):
        from harness import cluster
        cluster()
        svc = Service([])
        try:
            cases = [
                ("invalid UTF-8 in a value", b'{"filter": "symbol = \'\xff\xfe\'"}'),
                ("invalid UTF-8 in a name", b'{"sort_fields": [{"field": "a\xff"}]}'),
                ("deep JSON", b"[" * 100000 + b"]" * 100000),
                ("deep filter", json.dumps({"filter": "not " * 100000 + "a = 1"}).encode()),
                ("long or chain", json.dumps({"filter": " or ".join(["trade_id = 1"] * 20000)}).encode()),
                ("big body", b'{"filter": "trade_id = 1", "x": "' + b"a" * (50 << 20) + b'"}'),
            ]
            for name, body in cases:
                with self.subTest(name=name):
                    status, _, raw = request_unix(svc.socket, "POST", "/history/v1/views/trade", body)
                    self.assertIn(status, (200, 400, 500), raw[:200])
                    self.assertTrue(json.loads(raw))
            for target in ("/history/v1/views/%", "/history/v1/views/%ff%fe", "/history/v1/views/%00",
                           "/history/v1/views/trade%2F"):
                with self.subTest(target=target):
                    status, _, _ = request_unix(svc.socket, "POST", target, b"{}")
                    self.assertIn(status, (307, 400, 404))
            status, doc, _ = svc.view("trade", {"filter": "trade_id = 1"})
            self.assertEqual(status, 200)
        finally:
            svc.stop()


class AcceptBackoff(unittest.TestCase):
    # The sanitizer runtimes need descriptors of their own to check memory
    # and report, so they misfire when the process has none left.
    @unittest.skipIf(os.environ.get("TN_SANITIZED") == "1", "not meaningful under sanitizers")
    def test_too_many_open_files_pauses_accepting_and_serving_goes_on(self):
        from harness import cluster
        import subprocess
        cluster()
        svc = Service([], wait=False)
        # Start the same command again under a small open-file limit.
        svc.proc.kill()
        svc.proc.wait()
        cmd = ["prlimit", "--nofile=40:40"] + svc.proc.args
        svc.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            svc.wait_ready()
            clients = []
            for _ in range(60):
                s = socket.socket(socket.AF_UNIX)
                s.connect(svc.socket)  # the backlog takes them even while accept fails
                clients.append(s)
            time.sleep(0.5)
            log = svc.read_log()
            self.assertIn("accept error: Too many open files; retrying in 5ms", log)
            self.assertIn("retrying in 10ms", log)
            for s in clients:
                s.close()
            time.sleep(1.5)
            status, doc, _ = svc.view("trade", {"slice_end": 1})
            self.assertEqual(status, 200)
            self.assertIsNone(svc.proc.poll())
        finally:
            svc.stop()


class KillAndRestart(unittest.TestCase):
    def test_sigkill_then_start_on_same_socket(self):
        from harness import cluster
        cluster()
        first = Service([])
        path = first.socket
        first.proc.kill()
        first.proc.wait()
        self.assertTrue(os.path.exists(path))
        second = Service(["-socket", path])
        try:
            status, _, _ = request_unix(path, "POST", "/history/v1/views/trade", b'{"slice_end": 1}')
            self.assertEqual(status, 200)
        finally:
            second.stop()
            first.stop()


if __name__ == "__main__":
    unittest.main()
