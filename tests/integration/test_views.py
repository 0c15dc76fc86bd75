"""The view endpoint end to end: real binary, real PostgreSQL, Unix socket."""

import concurrent.futures
import json
import unittest

from harness import Service, cluster

JSON_TYPE = "application/json; charset=utf-8"


class Views(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pg = cluster()
        cls.svc = Service([])

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def setUp(self):
        self.mark = len(self.svc.log_messages())

    def new_log(self):
        return self.svc.log_messages()[self.mark:]

    def count(self, where="true"):
        return int(self.pg.psql("tn", 'SELECT count(*) FROM "Trade" WHERE ' + where))

    def test_whole_table_and_count(self):
        status, doc, ctype = self.svc.view("trade", {})
        self.assertEqual(status, 200)
        self.assertEqual(ctype, JSON_TYPE)
        self.assertEqual(doc["total_count"], self.count())
        self.assertEqual(len(doc["datas"]), self.count())
        log = self.new_log()
        self.assertEqual(log[:4], ['Using table name: "public.\\"Trade\\""',
                                   'Generated SQL query: SELECT * FROM public."Trade"',
                                   "Parameters: []",
                                   "Total count: %d" % self.count()])
        self.assertTrue(log[4].startswith('Result: [{"account_id":'))

    def test_page_filter_sort_and_log_lines(self):
        definition = {"filter": "price > 10 and symbol in ['AU', 'AG'] and price < 6000.5",
                      "sort_fields": [{"field": "trade_time", "ascending": False}, {"field": "id", "ascending": True}],
                      "slice_start": 5, "slice_end": 3}
        status, body, headers = None, None, None
        from harness import request_unix
        status, headers, raw = self.svc.post("trade", json.dumps(definition))
        self.assertEqual(status, 200)
        doc = json.loads(raw)
        want_ids = self.pg.psql("tn", 'SELECT id FROM "Trade" WHERE price > 10 AND symbol IN (\'AU\', \'AG\') '
                                      'AND price < 6000.5 ORDER BY trade_time DESC, id ASC LIMIT 3 OFFSET 5').split()
        self.assertEqual([str(r["id"]) for r in doc["datas"]], want_ids)
        self.assertEqual(doc["total_count"], self.count("price > 10 AND symbol IN ('AU', 'AG') AND price < 6000.5"))
        self.assertEqual(list(doc.keys()), ["datas", "total_count"])
        log = self.new_log()
        self.assertEqual(log[1], 'Generated SQL query: SELECT * FROM public."Trade" WHERE ((price > $1 AND symbol IN '
                                 '($2, $3)) AND price < $4) ORDER BY trade_time DESC, id ASC LIMIT 3 OFFSET 5')
        self.assertEqual(log[2], "Parameters: [10 AU AG 6000.5]")
        # The Result line carries exactly the bytes of "datas".
        datas = raw[raw.index(b"[") : raw.rindex(b',"total_count"')].decode()
        self.assertEqual(log[4], "Result: " + datas)
        # Row members in ascending byte order of names.
        keys = list(doc["datas"][0].keys())
        self.assertEqual(keys, sorted(keys))

    def test_grouping_aggregates_distinct(self):
        status, doc, _ = self.svc.view("trade", {
            "filter": "symbol in ['AU', 'CU']", "group_by_fields": ["symbol"],
            "aggregate_fields": [{"field": "volume", "op": "sum"}, {"field": "price", "op": "MAX"}],
            "sort_fields": [{"field": "symbol", "ascending": True}]})
        self.assertEqual(status, 200)
        want = self.pg.psql("tn", 'SELECT symbol, sum(volume), max(price) FROM "Trade" WHERE symbol IN (\'AU\', \'CU\') '
                                  'GROUP BY symbol ORDER BY symbol').split()
        got = [f'{r["symbol"]}|{r["sum_volume"]}|{r["max_price"]}' for r in doc["datas"]]
        self.assertEqual(got, want)
        self.assertEqual(doc["total_count"], self.count("symbol IN ('AU', 'CU')"))

        status, doc, _ = self.svc.view("trade", {"distinct_fields": ["side"], "sort_fields": [{"field": "side"}]})
        self.assertEqual(status, 200)
        self.assertEqual(doc["datas"], [{"side": "S"}, {"side": "B"}])
        self.assertEqual(doc["total_count"], self.count())

    def test_empty_result_without_limit(self):
        status, doc, _ = self.svc.view("trade", {"filter": "symbol = 'NOPE'"})
        self.assertEqual((status, doc), (200, {"datas": [], "total_count": 0}))
        self.assertEqual(len(self.new_log()), 3)  # no count statement, no further line

    def test_empty_page_still_counts(self):
        # A page past the last match, and slice_end 0 asking for the count alone.
        n = self.count("symbol = 'AU'")
        for definition in ({"filter": "symbol = 'AU'", "slice_start": 100000, "slice_end": 10},
                           {"filter": "symbol = 'AU'", "slice_end": 0}):
            with self.subTest(definition=definition):
                self.mark = len(self.svc.log_messages())
                status, doc, _ = self.svc.view("trade", definition)
                self.assertEqual((status, doc), (200, {"datas": [], "total_count": n}))
                log = self.new_log()
                self.assertEqual(log[3:], ["Total count: %d" % n, "Result: []"])

    def test_client_errors(self):
        cases = [
            ("Trade", "{}", "invalid table name: Trade", 0),
            ("trade-logs", "{}", "invalid table name: trade-logs", 0),
            ("trade", "", "EOF", 1),
            ("trade", "{", "unexpected EOF", 1),
            ("trade", "[]", "cannot read array into a value of type ViewDefine", 1),
            ("trade", '{"slice_end": "10"}', "cannot read string into field ViewDefine.slice_end of type int64", 1),
            ("trade", '{"filter": "price >"}', "parse error: unexpected token type for value: EOF", 1),
            ("trade", '{"filter": " "}', "parse error: expected identifier, got EOF", 1),
            ("trade", '{"sort_fields": [{"field": "price; drop table x"}]}', 'invalid sort field: "price; drop table x"', 1),
            ("trade", '{"aggregate_fields": [{"field": "id", "op": "pg_sleep"}]}',
             'unsupported aggregate function: "pg_sleep"', 1),
        ]
        for table, body, error, log_lines in cases:
            with self.subTest(table=table, body=body):
                self.mark = len(self.svc.log_messages())
                status, doc, ctype = self.svc.view(table, body)
                self.assertEqual(status, 400)
                self.assertEqual(ctype, JSON_TYPE)
                self.assertEqual(doc, {"error": error})
                self.assertEqual(len(self.new_log()), log_lines)
        nested = "(" * 100000 + "a = 1" + ")" * 100000
        status, doc, _ = self.svc.view("trade", {"filter": nested})
        self.assertEqual(status, 400)
        self.assertTrue(doc["error"].startswith("parse error: filter is nested too deeply"))

    def test_database_errors(self):
        cases = [
            ({"filter": "nosuch = 1"}, 'ERROR: column "nosuch" does not exist (SQLSTATE 42703)'),
            ({"filter": "volume = 'abc'"}, 'ERROR: invalid input syntax for type integer: "abc" (SQLSTATE 22P02)'),
            ({"filter": "symbol in []"}, 'ERROR: syntax error at or near ")" (SQLSTATE 42601)'),
            ({"slice_end": -1}, "ERROR: LIMIT must not be negative (SQLSTATE 2201W)"),
            ({"group_by_fields": ["symbol"], "aggregate_fields": [{"field": "volume", "op": "sum"}],
              "sort_fields": [{"field": "price"}]},
             'ERROR: column "Trade.price" must appear in the GROUP BY clause or be used in an aggregate function (SQLSTATE 42803)'),
        ]
        for definition, error in cases:
            with self.subTest(definition=definition):
                self.mark = len(self.svc.log_messages())
                status, doc, ctype = self.svc.view("trade", definition)
                self.assertEqual(status, 500)
                self.assertEqual(ctype, JSON_TYPE)
                self.assertEqual(doc, {"error": error})
                log = self.new_log()
                self.assertEqual(len(log), 3)
                self.assertTrue(log[1].startswith("Generated SQL query: SELECT"))
                self.assertTrue(log[2].startswith("Parameters: ["))
        # A failure while the rows stream: division by zero in the middle.
        self.assertStillServes()

    def assertStillServes(self):
        status, doc, _ = self.svc.view("trade", {"slice_end": 1})
        self.assertEqual(status, 200)

    def test_concurrent_clients_get_their_own_answers(self):
        ids = self.pg.psql("tn", 'SELECT trade_id FROM "Trade" ORDER BY id LIMIT 50').split()

        def one(trade_id):
            return trade_id, self.svc.view("trade", {"filter": "trade_id = %s" % trade_id})

        with concurrent.futures.ThreadPoolExecutor(50) as ex:
            results = list(ex.map(one, ids))
        for trade_id, (status, doc, _) in results:
            self.assertEqual(status, 200)
            self.assertEqual(doc["total_count"], 1)
            self.assertEqual(str(doc["datas"][0]["trade_id"]), trade_id)


class RowValues(unittest.TestCase):
    """Every column type, against the fixture database."""

    @classmethod
    def setUpClass(cls):
        cls.pg = cluster()
        cls.svc = Service([], db="fixture", env={"TZ": "Asia/Shanghai"})

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def test_value_forms(self):
        status, _, raw = self.svc.post("trade", json.dumps({"sort_fields": [{"field": "id", "ascending": True}]}))
        self.assertEqual(status, 200)
        text = raw.decode()
        self.assertIn('"f4":1.100000023841858', text)
        self.assertIn('"t":"a\\u003cb\\u0026c"', text)
        self.assertIn('"by":"Hi\\u003c\\ufffd"', text)
        doc = json.loads(raw)
        first, second, third = doc["datas"]
        self.assertEqual(doc["total_count"], 3)
        want_first = {
            "id": 1, "b": True, "i2": -2, "i4": 40000, "i8": 9223372036854775807, "o": 4294967295, "x": 731, "c": 5,
            "f8": 1.5, "f4": 1.100000023841858, "d": "2024-03-01T00:00:00Z", "ts": "2024-03-01T12:34:56Z",
            "tstz": "2024-03-01T20:34:56.5+08:00", "by": "Hi<\ufffd", "j": '{"a": [1, 2]}', "jb": '{"b": 1}',
            "n": "12.50", "bp": "ab   ", "t": "a<b&c", "u": "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "arr": "{1,2}",
            "iv": "1 day 02:00:00", "max_v": 7, "v": 9,
        }
        self.assertEqual(first, want_first)
        self.assertEqual(second["f8"], None)
        self.assertEqual(second["f4"], None)
        self.assertEqual(second["d"], "infinity")
        self.assertEqual(second["ts"], "-infinity")
        self.assertEqual(second["tstz"], "infinity")
        self.assertEqual(second["by"], "")
        self.assertEqual(second["j"], "null")
        self.assertEqual(second["i2"], None)
        self.assertEqual(third["f8"], 1e-7)
        self.assertIn('"f8":1e-7', text)
        self.assertEqual(third["ts"], "2024-03-01T12:34:56.12345Z")

    def test_duplicate_column_names_later_wins(self):
        status, doc, _ = self.svc.view("trade", {"filter": "id = 1", "group_by_fields": ["max_v"],
                                                 "aggregate_fields": [{"field": "v", "op": "max"}]})
        self.assertEqual(status, 200)
        self.assertEqual(doc["datas"], [{"max_v": 9}])

    def test_unwritable_values_fail_with_500(self):
        for table, error in (("close-log", "unsupported value: +Inf"),
                             ("delivery-log", "time value year outside of range [0,9999]")):
            with self.subTest(table=table):
                mark = len(self.svc.log_messages())
                status, doc, ctype = self.svc.view(table, {})
                self.assertEqual(status, 500)
                self.assertEqual(ctype, JSON_TYPE)
                self.assertEqual(doc, {"error": error})
                log = self.svc.log_messages()[mark:]
                self.assertTrue(log[3].startswith("Total count: "))
                self.assertEqual(log[4], "Error marshalling result: " + error)

    def test_table_changed_under_a_prepared_statement(self):
        self.pg.psql("fixture", 'DROP TABLE IF EXISTS "AccountSnap"; CREATE TABLE "AccountSnap" (id int); '
                                'INSERT INTO "AccountSnap" VALUES (1)')
        for _ in range(3):
            status, doc, _ = self.svc.view("account-snap", {})
            self.assertEqual(doc, {"datas": [{"id": 1}], "total_count": 1})
        self.pg.psql("fixture", 'ALTER TABLE "AccountSnap" ADD COLUMN extra int DEFAULT 5')
        for _ in range(3):
            status, doc, _ = self.svc.view("account-snap", {})
            self.assertEqual((status, doc), (200, {"datas": [{"extra": 5, "id": 1}], "total_count": 1}))

    def test_failure_while_rows_stream(self):
        # 1 / n fails on the second row, after the first was sent.
        self.pg.psql("fixture", 'CREATE OR REPLACE VIEW "TradeLog" AS SELECT id, 1 / n AS q FROM "OrderLog"')
        status, doc, _ = self.svc.view("trade-log", {"sort_fields": [{"field": "id", "ascending": True}]})
        self.assertEqual(status, 500)
        self.assertEqual(doc, {"error": "ERROR: division by zero (SQLSTATE 22012)"})
        status, _, _ = self.svc.view("trade", {"slice_end": 1})
        self.assertEqual(status, 200)


if __name__ == "__main__":
    unittest.main()
