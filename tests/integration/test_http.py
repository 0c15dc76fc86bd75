"""The HTTP server over real sockets: router answers, limits, keep-alive,
malformed requests, and a service that keeps serving through all of them."""

import socket
import time
import unittest

from harness import Service, cluster, free_port, raw_exchange, request_unix


def split(resp):
    head, _, body = resp.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    return lines[0], lines[1:], body


class Http(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cluster()
        cls.svc = Service([])

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def assertStillServing(self):
        status, _, _ = request_unix(self.svc.socket, "POST", "/history/v1/views/trade", b'{"slice_end": 1}')
        self.assertEqual(status, 200)

    def test_router_answers(self):
        cases = [
            ("GET", "/history/v1/views/trade", 404),
            ("PUT", "/history/v1/views/trade", 404),
            ("POST", "/history/v1/views/", 404),
            ("POST", "/history/v1/views/a/b", 404),
            ("POST", "/", 404),
            ("DELETE", "/", 404),
        ]
        for method, target, want in cases:
            with self.subTest(method=method, target=target):
                status, headers, body = request_unix(self.svc.socket, method, target, b"{}")
                self.assertEqual(status, want)
                self.assertEqual(headers["Content-Type"], "text/plain")
                self.assertEqual(body, b"404 page not found")

    def test_head_gets_headers_only(self):
        s = self.svc.connect()
        try:
            data = raw_exchange(s, b"HEAD / HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        finally:
            s.close()
        # Exactly one body: the GET's.
        self.assertEqual(data.count(b"HTTP/1.1 404 Not Found"), 2)
        self.assertEqual(data.count(b"404 page not found"), 1)
        self.assertTrue(data.endswith(b"404 page not found"))

    def test_trailing_slash_redirect_keeps_query(self):
        status, headers, body = request_unix(self.svc.socket, "POST", "/history/v1/views/trade/?a=1", b"{}")
        self.assertEqual(status, 307)
        self.assertEqual(headers["Location"], "/history/v1/views/trade?a=1")
        self.assertEqual(body, b"")

    def test_percent_escapes_reach_the_endpoint_decoded(self):
        status, _, body = request_unix(self.svc.socket, "POST", "/history/v1/views/%54rade", b"{}")
        self.assertEqual(status, 400)
        self.assertEqual(body, b'{"error":"invalid table name: Trade"}')
        status, _, _ = request_unix(self.svc.socket, "POST", "/history/v1/views/tr%61de", b'{"slice_end":1}')
        self.assertEqual(status, 200)
        status, _, _ = request_unix(self.svc.socket, "POST", "/history/v1/views/%zz", b"{}")
        self.assertEqual(status, 400)

    def test_keep_alive_several_requests_one_connection(self):
        s = self.svc.connect()
        try:
            for i in range(3):
                body = b'{"slice_end": 1}'
                s.sendall(b"POST /history/v1/views/trade HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s"
                          % (len(body), body))
                data = b""
                while b"\r\n\r\n" not in data:
                    data += s.recv(65536)
                head, _, rest = data.partition(b"\r\n\r\n")
                length = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length")][0].split(b":")[1])
                while len(rest) < length:
                    rest += s.recv(65536)
                self.assertTrue(head.startswith(b"HTTP/1.1 200 OK"), head)
                self.assertIn(b'"total_count":', rest)
        finally:
            s.close()

    def test_pipelined_requests_answered_in_order(self):
        s = self.svc.connect()
        try:
            req = b"GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /history/v1/views/nope HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"
            data = raw_exchange(s, req)
        finally:
            s.close()
        first = data.find(b"404 Not Found")
        second = data.find(b"400 Bad Request")
        self.assertTrue(0 <= first < second, data)
        self.assertIn(b'{"error":"invalid table name: nope"}', data)

    def test_limits_and_malformed_requests(self):
        big_head = b"GET / HTTP/1.1\r\nHost: x\r\n" + b"".join(b"X-F%d: %s\r\n" % (i, b"v" * 1000) for i in range(1100)) + b"\r\n"
        big_field = b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"v" * 70000 + b"\r\n\r\n"
        cases = [
            ("head over 1 MiB + 4096", big_head, b"HTTP/1.1 431 "),
            ("one field over 64 KiB", big_field, b"HTTP/1.1 431 "),
            ("bad request line", b"NOT HTTP\r\n\r\n", b"HTTP/1.1 400 "),
            ("bad version", b"GET / HTTP/9.9\r\n\r\n", b"HTTP/1.1 400 "),
            ("bad header", b"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", b"HTTP/1.1 400 "),
            ("bad chunk", b"POST /history/v1/views/trade HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", b"HTTP/1.1 400 "),
            ("body over the limit", b"POST /history/v1/views/trade HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n{", b"HTTP/1.1 413 "),
        ]
        for name, data, want in cases:
            with self.subTest(name=name):
                s = self.svc.connect()
                try:
                    resp = raw_exchange(s, data)
                finally:
                    s.close()
                self.assertTrue(resp.startswith(want), resp[:200])
        self.assertStillServing()

    def test_chunked_body_and_expect_continue(self):
        s = self.svc.connect()
        try:
            s.sendall(b"POST /history/v1/views/trade HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                      b"Content-Length: 16\r\nConnection: close\r\n\r\n")
            interim = s.recv(4096)
            self.assertTrue(interim.startswith(b"HTTP/1.1 100 Continue\r\n\r\n"), interim)
            resp = raw_exchange(s, b'{"slice_end": 1}')
        finally:
            s.close()
        self.assertIn(b"HTTP/1.1 200 OK", interim + resp)

        s = self.svc.connect()
        try:
            resp = raw_exchange(s, b"POST /history/v1/views/trade HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                                   b"Connection: close\r\n\r\n6\r\n{\"slic\r\na\r\ne_end\": 1}\r\n0\r\n\r\n")
        finally:
            s.close()
        self.assertTrue(resp.startswith(b"HTTP/1.1 200 OK"), resp[:200])

    def test_clients_that_go_away(self):
        # Many clients that close before, during and after their answer.
        for i in range(50):
            s = self.svc.connect()
            body = b'{}'
            s.sendall(b"POST /history/v1/views/trade HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n" + body)
            if i % 2:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            s.close()
        s = self.svc.connect()
        s.sendall(b"POST /history/v1/views/trade HTTP/1.1\r\nContent-Length: 10\r\n\r\n{")
        s.close()
        time.sleep(0.5)
        self.assertIsNone(self.svc.proc.poll())
        self.assertStillServing()


class HttpOverTcp(unittest.TestCase):
    def test_tcp_listener_serves_views(self):
        cluster()
        port = free_port()
        svc = Service(["-server-mode", "http", "-server-ip", "127.0.0.1", "-server-port", str(port)])
        try:
            s = socket.create_connection(("127.0.0.1", port))
            body = b'{"slice_end": 2}'
            resp = raw_exchange(s, b"POST /history/v1/views/trade HTTP/1.0\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
            s.close()
            self.assertTrue(resp.startswith(b"HTTP/1.1 200 OK"), resp[:100])
            self.assertIn(b"Content-Type: application/json; charset=utf-8", resp)
        finally:
            svc.stop()


if __name__ == "__main__":
    unittest.main()
