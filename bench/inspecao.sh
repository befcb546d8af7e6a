#!/usr/bin/env bash
# Inspection terminal load benchmark: BuscarCargaInspecao (every open order with its sector,
# workshop and part, and the measurement charts, unpaged) on PostgreSQL with the demo at
# benchmark scale (ESCALA, default 100), under wrk with the pool on; the floor is pgbench
# running the two SELECTs the server sent (logged by PostgreSQL while one request runs), at
# the same concurrency. DURACAO seconds (default 30); BUILD picks the build directory
# (default build-bench, a Release build made here). Shares bench/out/home-PG with
# bench/http.sh and bench/producao.sh; PORTA moves the server off 18311 when that is taken.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
DURACAO=${DURACAO:-30}
ESCALA=${ESCALA:-100}
CONEXOES=${CONEXOES:-16}
BUILD=${BUILD:-build-bench}
THREADS=2
TOKEN="Token: Tok-Aurora-001"
out=$root/bench/out
mkdir -p "$out"

if [ "$BUILD" = build-bench ]; then
  scripts/setup
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build build-bench -j "$(nproc)" --target OrvServicoApl orvdemo >/dev/null
fi
eval "$(scripts/pg start)"
psql() { command psql -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -X -q "$@"; }

porta=${PORTA:-18311}
home=$out/home-PG
# A demo made before the inspection tables existed is made again.
if [ ! -f "$home/Orv.ini" ] ||
   [ "$(psql -d orv_bench -tAc 'SELECT COUNT(*) FROM OF1_001' 2>/dev/null || echo 0)" -lt $((300 * ESCALA)) ] ||
   [ "$(psql -d orv_bench -tAc 'SELECT COUNT(*) FROM PCP_MEDIDAS_001' 2>/dev/null || echo 0)" -eq 0 ]; then
  rm -rf "$home"
  "$BUILD"/demo/orvdemo --home "$home" --escala "$ESCALA" --porta "$porta" --motor PG --base orv_bench >/dev/null
fi
sed -i "s/^Porta=.*/Porta=$porta/" "$home/Orv.ini"
sed -i '/^LogConsumo=/d' "$home/Orv.ini"
sed -i '/^\[OrvServicoApl\]/,$d' "$home/Orv.ini"
printf '\n[OrvServicoApl]\nPool=S\nTrabalhadores=16\nPoolMaximo=32\n' >> "$home/Orv.ini"

pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT
inicia() {
  "$BUILD"/src/OrvServicoApl --home "$home" >> "$out/server-inspecao.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done
}
: > "$out/server-inspecao.log"
url="http://127.0.0.1:$porta/BuscarCargaInspecao"

# The statements of one request, as PostgreSQL received them; connections opened before the
# setting keep the old one, so the server starts again after it.
pglog=$(ls -d /tmp/orv-pg-"$ORV_PG_PORT"/server.log)
psql -d postgres -c "ALTER DATABASE orv_bench SET log_statement = 'all'"
inicia
antes=$(wc -l < "$pglog")
curl -s -H "$TOKEN" "$url" > "$out/carga-inspecao.json"
sleep 0.5
tail -n +"$((antes + 1))" "$pglog" | awk '
  /^[0-9][0-9][0-9][0-9]-/ { if (em) print sql; em = 0 }
  /(statement|execute <unnamed>): SELECT +DISTINCT OF1\./ { em = 1; sql = substr($0, index($0, "SELECT ")); next }
  em { sql = sql " " $0 }
  { gsub(/\r/, "", sql) }
  END { if (em) print sql }' | sed 's/$/;/' > "$out/carga-inspecao.sql"
psql -d postgres -c "ALTER DATABASE orv_bench RESET log_statement"
kill "$pid"; wait "$pid" 2>/dev/null || true
inicia
[ "$(wc -l < "$out/carga-inspecao.sql")" -eq 2 ] || { echo "expected two SELECTs" >&2; exit 1; }
grep -q '"medidas":\[{' "$out/carga-inspecao.json" || { echo "the load has no measurements" >&2; exit 1; }

wrk -t "$THREADS" -c "$CONEXOES" -d 3s -H "$TOKEN" "$url" >/dev/null 2>&1
wrk -t "$THREADS" -c "$CONEXOES" -d "${DURACAO}s" --latency -H "$TOKEN" "$url" > "$out/wrk-inspecao.txt" 2>&1
rps=$(awk '/Requests\/sec/ {print $2}' "$out/wrk-inspecao.txt")
p50=$(awk '$1=="50%" {print $2}' "$out/wrk-inspecao.txt")
p99=$(awk '$1=="99%" {print $2}' "$out/wrk-inspecao.txt")

pgbench=$(command -v pgbench || ls /usr/lib/postgresql/*/bin/pgbench | sort -V | tail -n 1)
"$pgbench" -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -n -c "$CONEXOES" -j "$THREADS" \
  -T "$DURACAO" -f "$out/carga-inspecao.sql" orv_bench > "$out/pgbench-inspecao.txt" 2>&1
tps=$(awk '/^tps/ {print $3; exit}' "$out/pgbench-inspecao.txt")

echo
printf '%-24s %10s %10s %10s %12s %14s\n' "request (PG, pool on)" "req/s" "p50" "p99" "pgbench tps" "server/floor"
printf '%-24s %10s %10s %10s %12s %14s\n' "/BuscarCargaInspecao" "$rps" "$p50" "$p99" "$tps" \
  "$(awk -v a="$rps" -v b="$tps" 'BEGIN { printf "%.2f", a / b }')"
echo "(one run on $(nproc) cores; wrk $THREADS threads, $CONEXOES connections, ${DURACAO}s; demo at escala $ESCALA;"
echo " $(grep -o '"numero"' "$out/carga-inspecao.json" | wc -l) order rows and $(grep -o '"abrev"' "$out/carga-inspecao.json" | wc -l) measurement rows in the answer, $(wc -c < "$out/carga-inspecao.json") bytes)"
