#!/usr/bin/env bash
# Stock entry benchmark: one Estoque request with 10, 100 and 1,000 items, on distinct SKUs and
# all on one SKU, on embedded Firebird and on PostgreSQL, against the demo company. Prints the
# median time of a request and the time per item; the per-item time should not grow with the
# size of the request (each item is its own transaction and its own locked product row).
# REPETICOES (runs per cell, default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
REPETICOES=${REPETICOES:-5}
out=$root/bench/out
mkdir -p "$out"

scripts/setup
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target OrvServicoApl orvdemo >/dev/null
eval "$(scripts/pg start)"

porta=18312
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT

# The demo's barcodes in warehouse D00001: 789 + product, colour, size, warehouse.
barra() { printf '789%04d%02d%02d00' $(($1 / 20)) $(($1 / 4 % 5)) $(($1 % 4)); }

corpo() { # items, distinct|um -> file
  local n=$1 modo=$2 f=$out/estoque-$1-$2.json i b
  {
    printf '[{"documento":"BENCH","operacao":"E","tipo_bai":"01","funcionario":"000200","itens":['
    for ((i = 0; i < n; i++)); do
      if [ "$modo" = distintos ]; then b=$(barra "$i"); else b=$(barra 0); fi
      [ "$i" -gt 0 ] && printf ','
      printf '{"barra":"%s","lote":"000000","qualidade":"1","deposito":"D00001","qtde":1}' "$b"
    done
    printf ']}]'
  } > "$f"
  echo "$f"
}

mediana() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

linhas=()
for motor in FB PG; do
  home=$out/home-estoque-$motor
  rm -rf "$home"
  base=orv_bench_estoque
  [ "$motor" = PG ] && psql -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -d postgres -qc "DROP DATABASE IF EXISTS $base WITH (FORCE)" >/dev/null 2>&1
  build-bench/demo/orvdemo --home "$home" --porta "$porta" --motor "$motor" --base "$base" >/dev/null
  sed -i '/^LogConsumo=/d' "$home/Orv.ini"
  build-bench/src/OrvServicoApl --home "$home" > "$out/server-estoque.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done
  for modo in distintos um; do
    declare -A porItem=()
    for n in 10 100 1000; do
      f=$(corpo "$n" "$modo")
      curl -s -H 'Token: Tok-Aurora-001' --data-binary @"$f" "http://127.0.0.1:$porta/Estoque" > "$out/estoque-resposta.json"
      grep -q '"resultado":"Movimentação concluída."' "$out/estoque-resposta.json" || {
        echo "Estoque refused the request:" >&2; head -c 500 "$out/estoque-resposta.json" >&2; exit 1; }
      t=$(for ((r = 0; r < REPETICOES; r++)); do
        curl -s -o /dev/null -w '%{time_total}\n' -H 'Token: Tok-Aurora-001' --data-binary @"$f" \
          "http://127.0.0.1:$porta/Estoque"
      done | mediana)
      porItem[$n]=$(awk -v t="$t" -v n="$n" 'BEGIN { printf "%.3f", t * 1000 / n }')
      linhas+=("$(printf '%-4s %-10s %6s %12s %12s' "$motor" "$modo" "$n" "$(awk -v t="$t" 'BEGIN { printf "%.1f", t * 1000 }')" "${porItem[$n]}")")
    done
    linhas+=("$(printf '%-4s %-10s per item at 1,000 / at 10: %s' "$motor" "$modo" "$(awk -v a="${porItem[1000]}" -v b="${porItem[10]}" 'BEGIN { printf "%.2f", a / b }')")")
    unset porItem
  done
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
done

echo
printf '%-4s %-10s %6s %12s %12s\n' "eng" "SKUs" "items" "request ms" "ms per item"
printf '%s\n' "${linhas[@]}"
echo "(median of $REPETICOES requests per row, one run on $(nproc) cores; the demo at its default scale)"
