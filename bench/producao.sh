#!/usr/bin/env bash
# Production-order list benchmark: OPLista pages 1 and 20 on PostgreSQL with the demo at
# benchmark scale (ESCALA, default 100: 30,000 orders with their grids), under wrk with the
# pool on; the floor is pgbench running the two SELECTs the server sent for that page (logged
# by PostgreSQL while one request runs), at the same concurrency. DURACAO seconds a row
# (default 30). Shares bench/out/home-PG with bench/http.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
DURACAO=${DURACAO:-30}
ESCALA=${ESCALA:-100}
CONEXOES=${CONEXOES:-16}
THREADS=2
TOKEN="Token: Tok-Aurora-001"
out=$root/bench/out
mkdir -p "$out"

scripts/setup
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target OrvServicoApl orvdemo >/dev/null
eval "$(scripts/pg start)"
psql() { command psql -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -X -q "$@"; }

porta=18311
home=$out/home-PG
if [ ! -f "$home/Orv.ini" ] || [ "$(psql -d orv_bench -tAc 'SELECT COUNT(*) FROM OF1_001' 2>/dev/null || echo 0)" -lt $((300 * ESCALA)) ]; then
  rm -rf "$home"
  build-bench/demo/orvdemo --home "$home" --escala "$ESCALA" --porta "$porta" --motor PG --base orv_bench >/dev/null
fi
sed -i '/^LogConsumo=/d' "$home/Orv.ini"
sed -i '/^\[OrvServicoApl\]/,$d' "$home/Orv.ini"
printf '\n[OrvServicoApl]\nPool=S\nTrabalhadores=16\nPoolMaximo=32\n' >> "$home/Orv.ini"

pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT
build-bench/src/OrvServicoApl --home "$home" > "$out/server-producao.log" 2>&1 &
pid=$!
for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done

url() { echo "http://127.0.0.1:$porta/OPLista?emissao=01/01/1900&pagina=$1"; }

# The statements of one request, as PostgreSQL received them.
pglog=$(ls -d /tmp/orv-pg-"$ORV_PG_PORT"/server.log)
captura() { # page -> file with the two SELECTs, one per line
  local antes
  psql -d postgres -c "ALTER DATABASE orv_bench SET log_statement = 'all'"
  # Connections opened before the setting keep the old one: restart the server's pool.
  kill "$pid"; wait "$pid" 2>/dev/null || true
  build-bench/src/OrvServicoApl --home "$home" >> "$out/server-producao.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done
  antes=$(wc -l < "$pglog")
  curl -s -H "$TOKEN" "$(url "$1")" > "$out/oplista-$1.json"
  sleep 0.5
  tail -n +"$((antes + 1))" "$pglog" | awk '
    /^[0-9][0-9][0-9][0-9]-/ { if (em) print sql; em = 0 }
    /(statement|execute <unnamed>): SELECT OF1\./ { em = 1; sql = substr($0, index($0, "SELECT OF1.")); next }
    em { sql = sql " " $0 }
    { gsub(/\r/, "", sql) }
    END { if (em) print sql }' > "$out/oplista-$1.sql"
  psql -d postgres -c "ALTER DATABASE orv_bench RESET log_statement"
  [ "$(wc -l < "$out/oplista-$1.sql")" -eq 2 ] || { echo "expected two SELECTs for page $1" >&2; exit 1; }
}

mede() { # url -> "rps p50 p99"
  wrk -t "$THREADS" -c "$CONEXOES" -d 3s -H "$TOKEN" "$1" >/dev/null 2>&1
  wrk -t "$THREADS" -c "$CONEXOES" -d "${DURACAO}s" --latency -H "$TOKEN" "$1" > "$out/wrk-producao.txt" 2>&1
  echo "$(awk '/Requests\/sec/ {print $2}' "$out/wrk-producao.txt") $(awk '$1=="50%" {print $2}' "$out/wrk-producao.txt") $(awk '$1=="99%" {print $2}' "$out/wrk-producao.txt")"
}

pgbench=$(command -v pgbench || ls /usr/lib/postgresql/*/bin/pgbench | sort -V | tail -n 1)
piso() { # sql file -> tps (the two SELECTs in one pgbench transaction)
  "$pgbench" -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -n -c "$CONEXOES" -j "$THREADS" \
    -T "$DURACAO" -f "$1" orv_bench > "$out/pgbench-producao.txt" 2>&1
  awk '/^tps/ {print $3; exit}' "$out/pgbench-producao.txt"
}

linhas=()
for pagina in 1 20; do
  captura "$pagina"
  grep -q '"numero"' "$out/oplista-$pagina.json" || { echo "page $pagina is empty" >&2; exit 1; }
  sed 's/$/;/' "$out/oplista-$pagina.sql" > "$out/oplista-$pagina-pgbench.sql"
  read -r rps p50 p99 < <(mede "$(url "$pagina")")
  tps=$(piso "$out/oplista-$pagina-pgbench.sql")
  linhas+=("$(printf '%-24s %10s %10s %10s %12s %8s' "/OPLista pagina=$pagina" "$rps" "$p50" "$p99" "$tps" \
    "$(awk -v a="$tps" -v b="$rps" 'BEGIN { printf "%.2f", a / b }')")")
done

echo
printf '%-24s %10s %10s %10s %12s %8s\n' "request (PG, pool on)" "req/s" "p50" "p99" "pgbench tps" "floor/server"
printf '%s\n' "${linhas[@]}"
echo "(one run on $(nproc) cores; wrk $THREADS threads, $CONEXOES connections, ${DURACAO}s a row; demo at escala $ESCALA,"
echo " $(psql -d orv_bench -tAc 'SELECT COUNT(*) FROM OF1_001') production orders; a page holds 300 orders)"
