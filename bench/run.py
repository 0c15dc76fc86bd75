"""Drives the benchmark: loads the sample database at benchmark size into a
throwaway cluster, starts the service over TCP on 127.0.0.1, runs wrk per
workload and concurrency, runs pgbench with the very statements the service
sends, and reports throughput, latency, memory, sessions and CPU."""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BIN = os.path.join(ROOT, sys.argv[1])
TRADES = int(sys.argv[2])
SECONDS = int(sys.argv[3])
PSQL = "/usr/lib/postgresql/15/bin/psql"
PGBENCH = "/usr/lib/postgresql/15/bin/pgbench"
CLK = os.sysconf("SC_CLK_TCK")

# name → (view definition, view statement, count statement, parameters)
PAGE_PARAMS = ["AU", "AG", "400", "6000"]
WORKLOADS = {
    "page": ({"filter": "symbol in ['AU', 'AG'] and price > 400 and price < 6000",
              "sort_fields": [{"field": "trade_time"}], "slice_end": 20},
             'SELECT * FROM public."Trade" WHERE ((symbol IN ($1, $2) AND price > $3) AND price < $4) '
             "ORDER BY trade_time DESC LIMIT 20",
             'SELECT COUNT(*) FROM public."Trade" WHERE ((symbol IN ($1, $2) AND price > $3) AND price < $4)',
             PAGE_PARAMS),
    "aggregate": ({"filter": "trade_time >= '2024-01-10' and trade_time < '2024-01-17'",
                   "group_by_fields": ["symbol"],
                   "aggregate_fields": [{"field": "volume", "op": "sum"}, {"field": "price", "op": "avg"}],
                   "sort_fields": [{"field": "symbol", "ascending": True}]},
                  'SELECT symbol, sum(volume) as sum_volume, avg(price) as avg_price FROM public."Trade" '
                  "WHERE (trade_time >= $1 AND trade_time < $2) GROUP BY symbol ORDER BY symbol ASC",
                  'SELECT COUNT(*) FROM public."Trade" WHERE (trade_time >= $1 AND trade_time < $2)',
                  ["2024-01-10", "2024-01-17"]),
    "bulk": ({"filter": "trade_time >= '2024-01-20'", "sort_fields": [{"field": "trade_time", "ascending": True}],
              "slice_end": 10000},
             'SELECT * FROM public."Trade" WHERE trade_time >= $1 ORDER BY trade_time ASC LIMIT 10000',
             'SELECT COUNT(*) FROM public."Trade" WHERE trade_time >= $1',
             ["2024-01-20"]),
    "reject": ({"filter": "price >"}, None, None, []),
}


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


def proc_cpu(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK


def postgres_cpu():
    """CPU seconds of every postgres process, by pid: backends come and go,
    so runs compare pid by pid (a new backend counts from zero)."""
    total = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % pid) as f:
                if f.read().strip() != "postgres":
                    continue
            total[pid] = proc_cpu(int(pid))
        except OSError:
            pass
    return total


def cpu_diff(before, after):
    return sum(v - before.get(pid, 0.0) for pid, v in after.items())


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def reset_hwm(pid):
    # Writing 5 to clear_refs resets the peak RSS (VmHWM) of the process.
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")


def parse_ms(text):
    """wrk's latency ("850.00us", "1.20ms", "2.00s", "1.00m") in milliseconds."""
    m = re.match(r"([\d.]+)(us|ms|s|m)$", text)
    if not m:
        print("unreadable wrk latency: %r" % text, file=sys.stderr)
        return float("nan")
    v = float(m.group(1))
    return {"us": v / 1000, "ms": v, "s": v * 1000, "m": v * 60000}[m.group(2)]


class Bench:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tnbench-")
        self.pg = os.path.join(self.dir, "pg")
        sh([os.path.join(ROOT, "scripts", "pg"), "start", self.pg, "5432"])
        self.psql = [PSQL, "-h", self.pg, "-p", "5432", "-U", "postgres", "-q", "-v", "ON_ERROR_STOP=1", "-tA"]
        sh(self.psql + ["-d", "postgres", "-c", "CREATE DATABASE tn"])
        t = time.time()
        sh(self.psql + ["-d", "tn", "-f", os.path.join(ROOT, "sql", "schema.sql")])
        sh(self.psql + ["-d", "tn", "-v", "trades=%d" % TRADES, "-f", os.path.join(ROOT, "sql", "generate.sql")])
        print("loaded %d trades in %.0f s" % (TRADES, time.time() - t), flush=True)
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        self.port = s.getsockname()[1]
        s.close()
        self.log = os.path.join(self.dir, "tn.log")
        self.svc = subprocess.Popen([BIN, "-server-mode", "http", "-server-ip", "127.0.0.1", "-server-port",
                                     str(self.port), "-db-socket-dir", self.pg, "-db-uid", "postgres",
                                     "-server-log-path", self.log], stdout=subprocess.DEVNULL)
        for _ in range(500):
            if os.path.exists(self.log) and "Server listening" in open(self.log).read():
                break
            time.sleep(0.02)
        time.sleep(0.3)
        self.idle_rss = status_kb(self.svc.pid, "VmRSS")

    def sessions_since(self, t0):
        """Database sessions the service opened since t0 that are still open;
        the pool keeps what it opens, so these are what it opened."""
        return int(sh(self.psql + ["-d", "tn", "-c",
                                   "SELECT count(*) FROM pg_stat_activity WHERE datname = 'tn' "
                                   "AND application_name = '' AND backend_start > to_timestamp(%f)" % t0]))

    def wrk(self, name, conc):
        definition = WORKLOADS[name][0]
        lua = os.path.join(self.dir, name + ".lua")
        with open(lua, "w") as f:
            f.write('wrk.method = "POST"\nwrk.body = %s\nwrk.headers["Content-Type"] = "application/json"\n'
                    % json.dumps(json.dumps(definition)))
        url = "http://127.0.0.1:%d/history/v1/views/trade" % self.port
        # Warm-up, so that the pool holds its connections before measuring;
        # then a pause for statements whose clients the warm-up left behind.
        subprocess.run(["wrk", "-t1", "-c%d" % conc, "-d2s", "-s", lua, url], capture_output=True)
        time.sleep(3)
        reset_hwm(self.svc.pid)
        t0, c0, p0 = time.time(), proc_cpu(self.svc.pid), postgres_cpu()
        out = sh(["wrk", "-t%d" % min(conc, 2), "-c%d" % conc, "-d%ds" % SECONDS, "--latency", "-s", lua, url])
        c1, p1 = proc_cpu(self.svc.pid), postgres_cpu()
        opened = self.sessions_since(t0)
        rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
        total = int(re.search(r"(\d+) requests in", out).group(1))
        p50 = re.search(r"50%\s+(\S+)", out)
        p99 = re.search(r"99%\s+(\S+)", out)
        if not p50 or not p99:
            print(out, file=sys.stderr)
        p50 = parse_ms(p50.group(1)) if p50 else float("nan")
        p99 = parse_ms(p99.group(1)) if p99 else float("nan")
        non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
        return {
            "rps": rps, "p50": p50, "p99": p99, "non2xx": int(non2xx.group(1)) if non2xx else 0,
            "peak_rss_mb": status_kb(self.svc.pid, "VmHWM") / 1024,
            "sessions_per_s": opened / SECONDS,
            "svc_cpu_ms": 1000 * (c1 - c0) / max(total, 1),
            "pg_cpu_ms": 1000 * cpu_diff(p0, p1) / max(total, 1),
        }

    def pgbench(self, name, conc):
        _, view, count, params = WORKLOADS[name]
        if view is None:
            return None
        script = os.path.join(self.dir, name + ".sql")
        names = ["p%d" % (i + 1) for i in range(len(params))]

        def subst(sql):
            for i in reversed(range(len(params))):
                sql = sql.replace("$%d" % (i + 1), ":" + names[i])
            return sql

        with open(script, "w") as f:
            f.write(subst(view) + ";\n" + subst(count) + ";\n")
        cmd = [PGBENCH, "-n", "-h", self.pg, "-p", "5432", "-U", "postgres", "-M", "prepared", "-c", str(conc),
               "-j", str(min(conc, 2)), "-T", str(SECONDS), "-f", script]
        for n, v in zip(names, params):
            cmd += ["-D", "%s=%s" % (n, v)]
        cmd.append("tn")
        out = sh(cmd)
        tps = float(re.search(r"tps = ([\d.]+) \(without initial connection time\)", out).group(1))
        lat = float(re.search(r"latency average = ([\d.]+) ms", out).group(1))
        return {"tps": tps, "lat": lat}

    def idle_connections(self, n=1000):
        before = status_kb(self.svc.pid, "VmRSS")
        socks = []
        for _ in range(n):
            s = socket.create_connection(("127.0.0.1", self.port))
            socks.append(s)
        # One request on each makes them real keep-alive connections.
        body = b'{"filter": "price >"}'
        req = b"POST /history/v1/views/trade HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)
        for s in socks:
            s.sendall(req)
        for s in socks:
            s.recv(4096)
        time.sleep(0.5)
        after = status_kb(self.svc.pid, "VmRSS")
        for s in socks:
            s.close()
        return (after - before) / 1024

    def bulk_concurrent_rss(self, conc=8):
        reset_hwm(self.svc.pid)
        definition = WORKLOADS["bulk"][0]
        lua = os.path.join(self.dir, "bulk8.lua")
        with open(lua, "w") as f:
            f.write('wrk.method = "POST"\nwrk.body = %s\n' % json.dumps(json.dumps(definition)))
        sh(["wrk", "-t2", "-c%d" % conc, "-d%ds" % max(3, SECONDS // 2), "-s", lua,
            "http://127.0.0.1:%d/history/v1/views/trade" % self.port])
        return status_kb(self.svc.pid, "VmHWM") / 1024

    def close(self):
        self.svc.kill()
        self.svc.wait()
        sh([os.path.join(ROOT, "scripts", "pg"), "stop", self.pg])
        shutil.rmtree(self.dir, ignore_errors=True)


def machine():
    cpu = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    mem = status = ""
    with open("/proc/meminfo") as f:
        mem = f.readline().split()[1]
    return "%s, %d cores, %.0f GiB RAM, %s" % (cpu, os.cpu_count(), int(mem) / 1048576,
                                             sh(["uname", "-sr"]).strip())


def main():
    b = Bench()
    rows = []
    try:
        # Memory first, on the fresh process.
        idle_rss = b.idle_rss / 1024
        keepalive = b.idle_connections()
        bulk8 = b.bulk_concurrent_rss()
        only = os.environ.get("BENCH_ONLY")
        for name in WORKLOADS:
            if only and name not in only.split(","):
                continue
            for conc in (1, 32):
                r = b.wrk(name, conc)
                r["rss_after_mb"] = status_kb(b.svc.pid, "VmRSS") / 1024
                pg = b.pgbench(name, conc)
                r.update(name=name, conc=conc, pg=pg)
                rows.append(r)
                print("%-9s c=%-2d %9.1f req/s  p50 %7.2f ms  p99 %7.2f ms  non2xx %d  rss %.1f MB  pgbench %s"
                      % (name, conc, r["rps"], r["p50"], r["p99"], r["non2xx"], r["peak_rss_mb"],
                         "%.1f tps" % pg["tps"] if pg else "-"), flush=True)
        if os.environ.get("BENCH_ONLY"):
            return
    finally:
        b.close()

    page = {r["conc"]: r["rps"] for r in rows if r["name"] == "page"} or {1: 1, 32: 1}
    lines = [
        "# Benchmark results",
        "",
        "Machine: %s. %d trades, %d s per run, the service in HTTP mode on 127.0.0.1 with the request log on; "
        "wrk and pgbench on the same machine. pgbench runs the service's view and count statements, prepared, "
        "with the same parameters, over the Unix socket. Sessions/s counts the database sessions the service "
        "opened during the run (after a warm-up); CPU per request is the service's and all PostgreSQL processes' "
        "CPU time over the run divided by the requests answered." % (machine(), TRADES, SECONDS),
        "",
        "| workload | conc | req/s | p50 ms | p99 ms | non-2xx | peak RSS MB | pgbench tps | service/pgbench "
        "| sessions/s | service CPU ms/req | PostgreSQL CPU ms/req |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        pg = r["pg"]
        ratio = "%.2f" % (r["rps"] / pg["tps"]) if pg else "%.1f× page" % (r["rps"] / page[r["conc"]])
        lines.append("| %s | %d | %.1f | %.2f | %.2f | %d | %.1f | %s | %s | %.2f | %.3f | %.3f |" % (
            r["name"], r["conc"], r["rps"], r["p50"], r["p99"], r["non2xx"], r["peak_rss_mb"],
            "%.1f" % pg["tps"] if pg else "-", ratio, r["sessions_per_s"], r["svc_cpu_ms"], r["pg_cpu_ms"]))
    lines += [
        "",
        "Memory, measured first on the fresh process: idle RSS %.1f MB; 1,000 idle keep-alive connections add "
        "%.1f MB; peak RSS with 8 concurrent bulk requests %.1f MB. Peak RSS in the table is per run; RSS after "
        "the last run: %.1f MB." % (idle_rss, keepalive, bulk8, rows[-1]["rss_after_mb"]),
        "",
        "![requests per second](results.png)",
        "",
    ]
    with open(os.path.join(ROOT, "bench", "RESULTS.md"), "w") as f:
        f.write("\n".join(lines))
    dat = os.path.join(tempfile.gettempdir(), "tnbench.dat")
    with open(dat, "w") as f:
        for r in rows:
            f.write('"%s c=%d" %.1f %.1f\n' % (r["name"], r["conc"], r["rps"], r["pg"]["tps"] if r["pg"] else 0))
    subprocess.run(["gnuplot", "-e",
                    "set terminal png size 900,500; set output '%s'; set style data histograms; "
                    "set style fill solid 0.8; set ylabel 'requests/s (log)'; set logscale y; set key top left; "
                    "set xtics rotate by -20; plot '%s' using 2:xtic(1) title 'service', '' using 3 title 'pgbench (limit)'"
                    % (os.path.join(ROOT, "bench", "results.png"), dat)], check=True)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
