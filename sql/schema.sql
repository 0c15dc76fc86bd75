-- The trading history schema: eight tables of a futures and options
-- brokerage, as the service reads them.
SET client_min_messages = warning;
DROP TABLE IF EXISTS "AccountSnap", "PositionSnap", "OrderLog", "TradeLog", "Trade", "CloseLog",
  "DeliveryLog", "ExerciseStatement" CASCADE;

-- End-of-day account balances.
CREATE TABLE "AccountSnap" (
  id             bigserial PRIMARY KEY,
  snap_date      date NOT NULL,
  account_id     text NOT NULL,
  broker         text NOT NULL,
  currency       char(3) NOT NULL DEFAULT 'CNY',
  balance        numeric(20,2) NOT NULL,
  available      numeric(20,2) NOT NULL,
  margin         numeric(20,2) NOT NULL,
  frozen         numeric(20,2) NOT NULL DEFAULT 0,
  realized_pnl   numeric(20,2) NOT NULL DEFAULT 0,
  unrealized_pnl numeric(20,2) NOT NULL DEFAULT 0,
  risk_ratio     double precision NOT NULL,
  updated_at     timestamptz NOT NULL,
  UNIQUE (account_id, snap_date)
);
CREATE INDEX ON "AccountSnap" (snap_date);

-- End-of-day open positions.
CREATE TABLE "PositionSnap" (
  id          bigserial PRIMARY KEY,
  snap_date   date NOT NULL,
  account_id  text NOT NULL,
  exchange    text NOT NULL,
  symbol      text NOT NULL,
  contract    text NOT NULL,
  side        char(1) NOT NULL CHECK (side IN ('B', 'S')),
  volume      integer NOT NULL,
  today_volume integer NOT NULL DEFAULT 0,
  avg_price   double precision NOT NULL,
  settle_price double precision NOT NULL,
  margin      numeric(20,2) NOT NULL,
  updated_at  timestamptz NOT NULL
);
CREATE INDEX ON "PositionSnap" (snap_date, account_id);
CREATE INDEX ON "PositionSnap" (symbol, snap_date);

-- Every order as it was entered and how it ended.
CREATE TABLE "OrderLog" (
  id           bigserial PRIMARY KEY,
  order_id     bigint NOT NULL UNIQUE,
  account_id   text NOT NULL,
  exchange     text NOT NULL,
  symbol       text NOT NULL,
  contract     text NOT NULL,
  side         char(1) NOT NULL CHECK (side IN ('B', 'S')),
  offset_flag  text NOT NULL,
  order_type   text NOT NULL,
  price        double precision NOT NULL,
  volume       integer NOT NULL,
  filled       integer NOT NULL,
  status       text NOT NULL,
  created_at   timestamptz NOT NULL,
  updated_at   timestamptz NOT NULL
);
CREATE INDEX ON "OrderLog" (account_id, created_at);
CREATE INDEX ON "OrderLog" (symbol, created_at);
CREATE INDEX ON "OrderLog" (created_at);

-- Fill reports as the exchange sent them.
CREATE TABLE "TradeLog" (
  id          bigserial PRIMARY KEY,
  trade_id    bigint NOT NULL,
  order_id    bigint NOT NULL,
  account_id  text NOT NULL,
  exchange    text NOT NULL,
  symbol      text NOT NULL,
  contract    text NOT NULL,
  side        char(1) NOT NULL,
  price       double precision NOT NULL,
  volume      integer NOT NULL,
  report      jsonb,
  received_at timestamptz NOT NULL
);
CREATE INDEX ON "TradeLog" (order_id);
CREATE INDEX ON "TradeLog" (received_at);

-- Trades: one row per fill, with turnover and fees.
CREATE TABLE "Trade" (
  id          bigserial PRIMARY KEY,
  trade_id    bigint NOT NULL UNIQUE,
  order_id    bigint NOT NULL,
  account_id  text NOT NULL,
  exchange    text NOT NULL,
  symbol      text NOT NULL,
  contract    text NOT NULL,
  side        char(1) NOT NULL CHECK (side IN ('B', 'S')),
  offset_flag text NOT NULL,
  price       double precision NOT NULL,
  volume      integer NOT NULL,
  turnover    numeric(20,2) NOT NULL,
  fee         numeric(12,2) NOT NULL,
  trade_date  date NOT NULL,
  trade_time  timestamptz NOT NULL
);
CREATE INDEX ON "Trade" (symbol, trade_time);
CREATE INDEX ON "Trade" (account_id, trade_time);
CREATE INDEX ON "Trade" (trade_time);
CREATE INDEX ON "Trade" (order_id);

-- Closed positions with their realised profit.
CREATE TABLE "CloseLog" (
  id           bigserial PRIMARY KEY,
  close_id     bigint NOT NULL UNIQUE,
  open_trade_id bigint NOT NULL,
  close_trade_id bigint NOT NULL,
  account_id   text NOT NULL,
  symbol       text NOT NULL,
  contract     text NOT NULL,
  side         char(1) NOT NULL,
  volume       integer NOT NULL,
  open_price   double precision NOT NULL,
  close_price  double precision NOT NULL,
  pnl          numeric(20,2) NOT NULL,
  closed_at    timestamptz NOT NULL
);
CREATE INDEX ON "CloseLog" (account_id, closed_at);

-- Physical deliveries at contract expiry.
CREATE TABLE "DeliveryLog" (
  id            bigserial PRIMARY KEY,
  delivery_id   bigint NOT NULL UNIQUE,
  account_id    text NOT NULL,
  exchange      text NOT NULL,
  symbol        text NOT NULL,
  contract      text NOT NULL,
  side          char(1) NOT NULL,
  volume        integer NOT NULL,
  price         double precision NOT NULL,
  warehouse     text NOT NULL,
  fee           numeric(12,2) NOT NULL,
  delivery_date date NOT NULL,
  created_at    timestamptz NOT NULL
);
CREATE INDEX ON "DeliveryLog" (account_id, delivery_date);

-- Option exercise and assignment statements.
CREATE TABLE "ExerciseStatement" (
  id              bigserial PRIMARY KEY,
  statement_id    bigint NOT NULL UNIQUE,
  account_id      text NOT NULL,
  exchange        text NOT NULL,
  underlying      text NOT NULL,
  option_contract text NOT NULL,
  option_type     char(1) NOT NULL CHECK (option_type IN ('C', 'P')),
  strike          numeric(12,2) NOT NULL,
  volume          integer NOT NULL,
  premium         numeric(20,2) NOT NULL,
  exercised       boolean NOT NULL,
  exercise_date   date NOT NULL,
  created_at      timestamptz NOT NULL
);
CREATE INDEX ON "ExerciseStatement" (account_id, exercise_date);
