-- Deterministic sample data. Run with: psql -v trades=N -f generate.sql
-- The other tables are sized from the number of trades.
SET client_min_messages = warning;
\if :{?trades}
\else
  \set trades 2000
\endif

CREATE TEMP TABLE sym (n int PRIMARY KEY, symbol text, exchange text, base double precision, mult int);
INSERT INTO sym VALUES
  (0, 'AU', 'SHFE', 480.0, 1000), (1, 'AG', 'SHFE', 5800.0, 15), (2, 'CU', 'SHFE', 68000.0, 5),
  (3, 'RB', 'SHFE', 3600.0, 10), (4, 'AL', 'SHFE', 18900.0, 5), (5, 'ZN', 'SHFE', 21000.0, 5),
  (6, 'NI', 'SHFE', 130000.0, 1), (7, 'SC', 'INE', 560.0, 1000), (8, 'IF', 'CFFEX', 3500.0, 300),
  (9, 'M', 'DCE', 3300.0, 10);

-- i → pseudo-random but repeatable numbers
CREATE TEMP TABLE t AS
SELECT i,
       (i * 7 + i / 13) % 10 AS s,
       (i * 2654435761) % 1000003 AS h,
       'A' || lpad(((i * 31) % 200 + 1)::text, 6, '0') AS account_id
FROM generate_series(1, :trades) AS i;

INSERT INTO "Trade" (trade_id, order_id, account_id, exchange, symbol, contract, side, offset_flag,
                     price, volume, turnover, fee, trade_date, trade_time)
SELECT 100000000 + i, 50000000 + i / 2, account_id, sym.exchange, sym.symbol,
       sym.symbol || (2406 + (h % 4))::text,
       CASE WHEN h % 2 = 0 THEN 'B' ELSE 'S' END,
       (ARRAY['open', 'close', 'close_today'])[1 + h % 3],
       round((sym.base * (0.9 + (h % 2001) / 10000.0))::numeric, 2)::double precision,
       1 + h % 50,
       round((sym.base * (0.9 + (h % 2001) / 10000.0) * (1 + h % 50) * sym.mult)::numeric, 2),
       round((1 + h % 50) * 2.5 + (h % 7) * 0.1, 2),
       (timestamptz '2024-01-02 09:00:00+08' + i * interval '23 seconds')::date,
       timestamptz '2024-01-02 09:00:00+08' + i * interval '23 seconds' + (h % 1000) * interval '1 millisecond'
FROM t JOIN sym ON sym.n = t.s;

INSERT INTO "TradeLog" (trade_id, order_id, account_id, exchange, symbol, contract, side, price, volume, report,
                        received_at)
SELECT trade_id, order_id, account_id, exchange, symbol, contract, side, price, volume,
       jsonb_build_object('seq', trade_id - 100000000, 'ok', true),
       trade_time + interval '3 milliseconds'
FROM "Trade";

INSERT INTO "OrderLog" (order_id, account_id, exchange, symbol, contract, side, offset_flag, order_type, price,
                        volume, filled, status, created_at, updated_at)
SELECT DISTINCT ON (order_id) order_id, account_id, exchange, symbol, contract, side, offset_flag,
       (ARRAY['limit', 'market', 'fak', 'fok'])[1 + (order_id % 4)::int],
       price, volume * 2, volume, (ARRAY['filled', 'partial', 'cancelled'])[1 + (order_id % 3)::int],
       trade_time - interval '150 milliseconds', trade_time
FROM "Trade" ORDER BY order_id, trade_id;

INSERT INTO "CloseLog" (close_id, open_trade_id, close_trade_id, account_id, symbol, contract, side, volume,
                        open_price, close_price, pnl, closed_at)
SELECT 700000000 + trade_id - 100000000, trade_id - 1, trade_id, account_id, symbol, contract, side, volume,
       price * 0.99, price, round((price * 0.01 * volume)::numeric, 2), trade_time
FROM "Trade" WHERE offset_flag <> 'open';

INSERT INTO "AccountSnap" (snap_date, account_id, broker, balance, available, margin, frozen, realized_pnl,
                           unrealized_pnl, risk_ratio, updated_at)
SELECT d::date, 'A' || lpad(a::text, 6, '0'), (ARRAY['Zhongxin', 'Guotai', 'Yongan'])[1 + a % 3],
       1000000 + a * 1234.5 + extract(doy FROM d) * 10, 600000 + a * 1000, 400000 + a * 234.5, a * 10,
       a * 3.25 - 100, 50 - a * 1.5, round(((400000 + a * 234.5) / (1000000 + a * 1234.5))::numeric, 4)::float8,
       d + interval '15 hours 30 minutes'
FROM generate_series(1, 200) AS a,
     generate_series(timestamptz '2024-01-02 00:00:00+08',
                     timestamptz '2024-01-02 00:00:00+08' + greatest(1, :trades / 20000) * interval '1 day',
                     interval '1 day') AS d;

INSERT INTO "PositionSnap" (snap_date, account_id, exchange, symbol, contract, side, volume, today_volume,
                            avg_price, settle_price, margin, updated_at)
SELECT trade_date, account_id, exchange, symbol, contract, side, sum(volume)::int, (sum(volume) / 3)::int,
       round(avg(price)::numeric, 2)::float8, round((avg(price) * 1.001)::numeric, 2)::float8,
       round(sum(turnover) * 0.1, 2), max(trade_time)
FROM "Trade" GROUP BY trade_date, account_id, exchange, symbol, contract, side;

INSERT INTO "DeliveryLog" (delivery_id, account_id, exchange, symbol, contract, side, volume, price, warehouse, fee,
                           delivery_date, created_at)
SELECT 900000000 + trade_id - 100000000, account_id, exchange, symbol, contract, side, volume, price,
       (ARRAY['Shanghai No.1', 'Ningbo Port', 'Tianjin Bonded'])[1 + (trade_id % 3)::int], volume * 1.5,
       trade_date + 30, trade_time + interval '30 days'
FROM "Trade" WHERE trade_id % 50 = 0;

INSERT INTO "ExerciseStatement" (statement_id, account_id, exchange, underlying, option_contract, option_type,
                                 strike, volume, premium, exercised, exercise_date, created_at)
SELECT 800000000 + trade_id - 100000000, account_id, exchange, contract,
       contract || (CASE WHEN trade_id % 2 = 0 THEN '-C-' ELSE '-P-' END) || round(price)::text,
       CASE WHEN trade_id % 2 = 0 THEN 'C' ELSE 'P' END, round(price::numeric, 0), volume,
       round((price * 0.02 * volume)::numeric, 2), trade_id % 3 <> 0, trade_date + 20, trade_time + interval '20 days'
FROM "Trade" WHERE trade_id % 40 = 0;

ANALYZE;
