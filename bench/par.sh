#!/usr/bin/env bash
# Our server beside a peer written with Fastify and node-postgres (bench/peer), both on the
# PostgreSQL demo at benchmark scale, and pgbench running each SELECT as the floor. wrk sends
# "Connection: close", so both servers open a TCP connection per request, as our callers do.
# DURACAO (seconds per row, default 20), ESCALA (default 100), BUILD (a build directory to use
# as it is instead of the Release build in build-bench).
set -euo pipefail
DURACAO=${DURACAO:-20}
ESCALA=${ESCALA:-100}
CONEXOES=64
THREADS=2

source "$(dirname "$0")/comum.sh"
# Node and the peer's packages only when this benchmark runs.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  SUDO=$([ "$(id -u)" -eq 0 ] || echo sudo)
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
[ -d bench/peer/node_modules ] || (cd bench/peer && npm ci --no-audit --no-fund >/dev/null)

porta=${PORTA:-18311}
portaPeer=$((porta + 1))
home=$out/home-PG
if [ ! -f "$home/Orv.ini" ]; then
  rm -rf "$home"
  "$bin"/demo/orvdemo --home "$home" --escala "$ESCALA" --porta "$porta" --motor PG --base orv_bench >/dev/null
fi
sed -i '/^LogConsumo=/d; /^\[OrvServicoApl\]/,$d' "$home/Orv.ini"
printf '\n[OrvServicoApl]\nPool=S\nTrabalhadores=16\nPoolMaximo=32\n' >> "$home/Orv.ini"

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
"$bin"/src/OrvServicoApl --home "$home" > "$out/server.log" 2>&1 &
nosso=$!
pids+=("$nosso")
BASE=orv_bench PORTA=$portaPeer node bench/peer/server.js > "$out/peer.log" 2>&1 &
pids+=($!)
for p in "$porta" "$portaPeer"; do
  for _ in $(seq 100); do curl -s -H "$TOKEN" "http://127.0.0.1:$p/CorLista" >/dev/null && break; sleep 0.1; done
done

ALVOS=("CorLista" "GrupoLista?pagina=7")
for alvo in "${ALVOS[@]}"; do
  cmp -s <(curl -s -H "$TOKEN" "http://127.0.0.1:$porta/$alvo") <(curl -s -H "$TOKEN" "http://127.0.0.1:$portaPeer/$alvo") ||
    { echo "the peer's answer to /$alvo differs from ours" >&2; exit 1; }
done

# wrk -> "rps p50 p99"
mede() {
  wrk -t "$THREADS" -c "$CONEXOES" -d 3s -H "$TOKEN" -H "Connection: close" "$1" >/dev/null 2>&1
  wrk -t "$THREADS" -c "$CONEXOES" -d "${DURACAO}s" --latency -H "$TOKEN" -H "Connection: close" "$1" > "$out/wrk.txt" 2>&1
  awk '/Requests\/sec/ {r=$2} $1=="50%" {p50=$2} $1=="99%" {p99=$2} END {print r, p50, p99}' "$out/wrk.txt"
}
pgbench=$(command -v pgbench || ls /usr/lib/postgresql/*/bin/pgbench | sort -V | tail -n 1)
piso() { # sql -> tps
  echo "$1" > "$out/par.sql"
  "$pgbench" -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -n -c "$CONEXOES" -j "$THREADS" \
    -T "$DURACAO" -f "$out/par.sql" orv_bench 2>&1 | awk '/^tps/ {print $3; exit}'
}
declare -A SQL=(["CorLista"]="SELECT * FROM CADCOR_001"
  ["GrupoLista?pagina=7"]="SELECT * FROM (SELECT * FROM GRUPO_PA_001) AS TAB LIMIT 300 OFFSET 1800")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

printf '%-22s %10s %10s %10s %10s %8s %10s %8s\n' request ours p50 p99 peer ours/peer pgbench ours/pg
for alvo in "${ALVOS[@]}"; do
  read -r rps p50 p99 < <(mede "http://127.0.0.1:$porta/$alvo")
  read -r rpsPeer _ _ < <(mede "http://127.0.0.1:$portaPeer/$alvo")
  tps=$(piso "${SQL[$alvo]}")
  printf '%-22s %10s %10s %10s %10s %8s %10s %8s\n' "/$alvo" "$rps" "$p50" "$p99" "$rpsPeer" \
    "$(ratio "$rps" "$rpsPeer")" "$tps" "$(ratio "$rps" "$tps")"
done
echo "peak RSS of ours: $(awk '/VmHWM/ {print $2 " kB"}' "/proc/$nosso/status")"
echo "(one run on $(nproc) cores; wrk $THREADS threads, $CONEXOES connections, ${DURACAO}s per row)"
