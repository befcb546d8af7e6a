#!/usr/bin/env bash
# Sales-force stock benchmark: ProdutoEstoqueSFA of configuration 1 (ESCALA, default 10) on a
# PostgreSQL ERP under wrk, pool on; the floor is pgbench running the stock SELECT the server
# sent (logged by PostgreSQL while one request runs), at the same concurrency. Target: within
# 1.3x. DURACAO (seconds a row, default 30), CONEXOES (default 2); BUILD (build directory,
# default build-bench, configured Release here).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
ESCALA=${ESCALA:-10}
DURACAO=${DURACAO:-30}
CONEXOES=${CONEXOES:-2}
BUILD=${BUILD:-build-bench}
TOKEN="Token: Tok-Aurora-001"
out=$root/bench/out
mkdir -p "$out"

if [ "$BUILD" = build-bench ]; then
  scripts/setup
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j "$(nproc)" --target OrvServicoApl orvdemo >/dev/null
eval "$(scripts/pg start)"
psql() { command psql -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -X -q "$@"; }

porta=18315
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT
inicia() { # home
  "$BUILD"/src/OrvServicoApl --home "$1" >> "$out/server-sfa-estoque.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done
}
para() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }

# The demo on PostgreSQL, its configuration database on Firebird as always.
home=$out/home-sfa-carga-PG
rm -rf "$home"
"$BUILD"/demo/orvdemo --home "$home" --escala "$ESCALA" --porta "$porta" --motor PG --base orv_sfa_carga >/dev/null
sed -i '/^LogConsumo=/d' "$home/Orv.ini"
printf '\n[OrvServicoApl]\nPool=S\nTrabalhadores=16\nPoolMaximo=32\n' >> "$home/Orv.ini"
estoque="http://127.0.0.1:$porta/ProdutoEstoqueSFA?config=1"

# The stock SELECT as PostgreSQL received it.
pglog=/tmp/orv-pg-"$ORV_PG_PORT"/server.log
psql -d postgres -c "ALTER DATABASE orv_sfa_carga SET log_statement = 'all'"
inicia "$home"
antes=$(wc -l < "$pglog")
curl -s -H "$TOKEN" "$estoque" -o "$out/estoque-sfa.json"
sleep 0.5
tail -n +"$((antes + 1))" "$pglog" | awk '
  /^[0-9][0-9][0-9][0-9]-/ { if (em) print sql; em = 0 }
  /(statement|execute <unnamed>): SELECT PI\.CODIGO/ { em = 1; sql = substr($0, index($0, "SELECT PI.CODIGO")); next }
  em { sql = sql " " $0 }
  { gsub(/\r/, "", sql) }
  END { if (em) print sql }' | head -n 1 > "$out/estoque-sfa.sql"
psql -d postgres -c "ALTER DATABASE orv_sfa_carga RESET log_statement"
para
[ -s "$out/estoque-sfa.sql" ] || { echo "the stock SELECT was not found in $pglog" >&2; exit 1; }
skus=$(grep -o '"codigo"' "$out/estoque-sfa.json" | wc -l)

inicia "$home"
wrk -t 2 -c "$CONEXOES" -d 3s --timeout 120s -H "$TOKEN" "$estoque" >/dev/null
wrk -t 2 -c "$CONEXOES" -d "${DURACAO}s" --timeout 120s --latency -H "$TOKEN" "$estoque" > "$out/wrk-estoque-sfa.txt"
para
rps=$(awk '/Requests\/sec/ {print $2}' "$out/wrk-estoque-sfa.txt")
p50=$(awk '$1 == "50%" {print $2}' "$out/wrk-estoque-sfa.txt")
p99=$(awk '$1 == "99%" {print $2}' "$out/wrk-estoque-sfa.txt")
tps=$(pgbench -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -n -c "$CONEXOES" -j 2 -T "$DURACAO" \
  -f "$out/estoque-sfa.sql" orv_sfa_carga 2>/dev/null | awk '/^tps/ {print $3; exit}')

echo
echo "ProdutoEstoqueSFA config 1 ($skus SKUs, PostgreSQL, $CONEXOES connections): $rps req/s, p50 $p50, p99 $p99;" \
  "pgbench $tps tps; ratio $(awk -v a="$tps" -v b="$rps" 'BEGIN { printf "%.2f", a / b }') (target <= 1.3)"
echo "($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
