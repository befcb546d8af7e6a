#!/usr/bin/env bash
# Sales-force load benchmark: CarregaDados of configuration 1 at benchmark scale (ESCALA,
# default 10: 3,000 products, 60,000 SKUs, 6,000 prices, 200 pictures) on the embedded
# Firebird configuration database; the floor is the same twelve SELECTs fetched straight
# through the data-access library on the same file (bench/sfa_carga_ref). pgbench cannot
# serve: the configuration database is never PostgreSQL. Target: within 1.5x.
# REPETICOES (runs, default 5); BUILD (build directory, default build-bench, configured
# Release here).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
ESCALA=${ESCALA:-10}
REPETICOES=${REPETICOES:-5}
BUILD=${BUILD:-build-bench}
TOKEN="Token: Tok-Aurora-001"
out=$root/bench/out
mkdir -p "$out"

if [ "$BUILD" = build-bench ]; then
  scripts/setup
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF -DORV_BENCH=ON >/dev/null
else
  cmake -S . -B "$BUILD" -DORV_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" -j "$(nproc)" --target OrvServicoApl orvdemo sfa_carga_ref >/dev/null

porta=18314
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT
inicia() { # home
  "$BUILD"/src/OrvServicoApl --home "$1" >> "$out/server-sfa-carga.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done
}
para() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }
mediana() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# The server, then the floor.
home=$out/home-sfa-carga-FB
rm -rf "$home"
"$BUILD"/demo/orvdemo --home "$home" --escala "$ESCALA" --porta "$porta" >/dev/null
sed -i '/^LogConsumo=/d' "$home/Orv.ini"
url="http://127.0.0.1:$porta/CarregaDados?config=1&codrep=0001"
inicia "$home"
curl -s -H "$TOKEN" "$url" -o "$out/carga.json"
bytes=$(wc -c < "$out/carga.json")
servidor=$(for ((r = 0; r < REPETICOES; r++)); do
  curl -s -o /dev/null -w '%{time_total}\n' -H "$TOKEN" "$url"
done | mediana)
servidor=$(awk -v t="$servidor" 'BEGIN { printf "%.1f", t * 1000 }')
para
# The embedded engine gives the file to one process: the floor runs once the server is gone.
piso=$("$BUILD"/bench/sfa_carga_ref "$home/dados/CONFIG.FDB" 1 0001 "$REPETICOES" 2>/dev/null)

echo
echo "CarregaDados config 1 (escala $ESCALA, $bytes bytes): server ${servidor} ms, library floor ${piso} ms," \
  "ratio $(awk -v a="$servidor" -v b="$piso" 'BEGIN { printf "%.2f", a / b }') (target <= 1.5; median of $REPETICOES)"
echo "($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
