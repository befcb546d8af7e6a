#!/usr/bin/env bash
# Storage-location benchmark: LocalLista?liberado=S (every location holding no box and no
# package, unpaged) on PostgreSQL with the demo at benchmark scale (ESCALA, default 100),
# under wrk with the pool on; the floor is pgbench running the SELECT the server sent (logged
# by PostgreSQL while one request runs), at the same concurrency. DURACAO seconds (default
# 30); BUILD picks the build directory (default build-bench, a Release build made here).
# Shares bench/out/home-PG with the other benchmarks; PORTA moves the server off 18311.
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
# A demo made before the location tables existed, or at another scale, is made again.
if [ ! -f "$home/Orv.ini" ] ||
   [ "$(psql -d orv_bench -tAc 'SELECT COUNT(*) FROM OF1_001' 2>/dev/null || echo 0)" -lt $((300 * ESCALA)) ] ||
   [ "$(psql -d orv_bench -tAc 'SELECT COUNT(*) FROM LOCAL_001' 2>/dev/null || echo 0)" -lt $((30 * ESCALA)) ]; then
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
  "$BUILD"/src/OrvServicoApl --home "$home" >> "$out/server-locais.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done
}
: > "$out/server-locais.log"
url="http://127.0.0.1:$porta/LocalLista?liberado=S"

# The statement of one request, as PostgreSQL received it; connections opened before the
# setting keep the old one, so the server starts again after it.
pglog=$(ls -d /tmp/orv-pg-"$ORV_PG_PORT"/server.log)
psql -d postgres -c "ALTER DATABASE orv_bench SET log_statement = 'all'"
inicia
antes=$(wc -l < "$pglog")
curl -s -H "$TOKEN" "$url" > "$out/locais.json"
sleep 0.5
tail -n +"$((antes + 1))" "$pglog" | awk '
  /^[0-9][0-9][0-9][0-9]-/ { if (em) print sql; em = 0 }
  /(statement|execute <unnamed>): SELECT +LOCAL\.CODIGO/ { em = 1; sql = substr($0, index($0, "SELECT ")); next }
  em { sql = sql " " $0 }
  { gsub(/\r/, "", sql) }
  END { if (em) print sql }' | sed 's/$/;/' > "$out/locais.sql"
psql -d postgres -c "ALTER DATABASE orv_bench RESET log_statement"
kill "$pid"; wait "$pid" 2>/dev/null || true
inicia
[ "$(wc -l < "$out/locais.sql")" -eq 1 ] || { echo "expected one SELECT" >&2; exit 1; }
grep -q '"tipo":"EXP"' "$out/locais.json" || { echo "no free shelf in the answer" >&2; exit 1; }

wrk -t "$THREADS" -c "$CONEXOES" -d 3s -H "$TOKEN" "$url" >/dev/null 2>&1
wrk -t "$THREADS" -c "$CONEXOES" -d "${DURACAO}s" --latency -H "$TOKEN" "$url" > "$out/wrk-locais.txt" 2>&1
rps=$(awk '/Requests\/sec/ {print $2}' "$out/wrk-locais.txt")
p50=$(awk '$1=="50%" {print $2}' "$out/wrk-locais.txt")
p99=$(awk '$1=="99%" {print $2}' "$out/wrk-locais.txt")

pgbench=$(command -v pgbench || ls /usr/lib/postgresql/*/bin/pgbench | sort -V | tail -n 1)
"$pgbench" -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -n -c "$CONEXOES" -j "$THREADS" \
  -T "$DURACAO" -f "$out/locais.sql" orv_bench > "$out/pgbench-locais.txt" 2>&1
tps=$(awk '/^tps/ {print $3; exit}' "$out/pgbench-locais.txt")

echo
printf '%-28s %10s %10s %10s %12s %14s\n' "request (PG, pool on)" "req/s" "p50" "p99" "pgbench tps" "server/floor"
printf '%-28s %10s %10s %10s %12s %14s\n' "/LocalLista?liberado=S" "$rps" "$p50" "$p99" "$tps" \
  "$(awk -v a="$rps" -v b="$tps" 'BEGIN { printf "%.2f", a / b }')"
echo "(one run on $(nproc) cores; wrk $THREADS threads, $CONEXOES connections, ${DURACAO}s; demo at escala $ESCALA;"
echo " $(grep -o '"codigo"' "$out/locais.json" | wc -l) free locations in the answer, $(wc -c < "$out/locais.json") bytes)"
