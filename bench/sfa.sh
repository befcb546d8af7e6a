#!/usr/bin/env bash
# Sales-force upload benchmark: one UpdateEnviaInformacoes lot of 10 and of 500 orders (three
# items each, for a customer the configuration database knows), e-mail off, against the demo.
# Every request sends new order numbers, so each lot is written whole. Prints the median time
# of a lot and the time per order; the target is a cost per order at 500 within 1.5x of the
# cost at 10. REPETICOES (runs per size, default 5); BUILD (build directory, default
# build-bench, configured Release here).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
REPETICOES=${REPETICOES:-5}
BUILD=${BUILD:-build-bench}
out=$root/bench/out
mkdir -p "$out"

if [ "$BUILD" = build-bench ]; then
  scripts/setup
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build build-bench -j "$(nproc)" --target OrvServicoApl orvdemo >/dev/null
fi

porta=18313
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT

home=$out/home-sfa
rm -rf "$home"
"$BUILD"/demo/orvdemo --home "$home" --porta "$porta" >/dev/null
sed -i '/^LogConsumo=/d' "$home/Orv.ini"
sed -i 's/^Envia=.*/Envia=N/' "$home/Configurador/Config.ini"
"$BUILD"/src/OrvServicoApl --home "$home" > "$out/server-sfa.log" 2>&1 &
pid=$!
for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done

corpo() { # orders, run -> file; numbers are unique per run
  local n=$1 r=$2 f=$out/sfa-$1-$2.json i
  {
    printf '['
    for ((i = 0; i < n; i++)); do
      [ "$i" -gt 0 ] && printf ','
      printf '{"ped_nume":"B%d-%d","ped_ccli":"00001","ped_cc_cnpj":"10100200000100",' "$r" "$i"
      printf '"ped_dtem":"10/12/2026","ped_conp":"30/60","ped_pdesc":0,"ped_config":1,"ped_md5":"b%d-%d","itens":[' "$r" "$i"
      printf '{"pedit_item":1,"pedit_codi":"P0001","pedit_cor":"010","pedit_tam":"P","pedit_qtde":6,"pedit_prec":49.9},'
      printf '{"pedit_item":2,"pedit_codi":"P0001","pedit_cor":"010","pedit_tam":"M","pedit_qtde":6,"pedit_prec":49.9},'
      printf '{"pedit_item":3,"pedit_codi":"P0001","pedit_cor":"010","pedit_tam":"G","pedit_qtde":6,"pedit_prec":49.9}]}'
    done
    printf ']'
  } > "$f"
  echo "$f"
}

mediana() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

declare -A porPedido=()
linhas=()
for n in 10 500; do
  t=$(for ((r = 0; r < REPETICOES; r++)); do
    lote=$((n * 10 + r))
    f=$(corpo "$n" "$lote")
    curl -s -o "$out/sfa-resposta.json" -w '%{time_total}\n' -H 'Token: Tok-Aurora-001' --data-binary @"$f" \
      "http://127.0.0.1:$porta/UpdateEnviaInformacoes?codrep=0001&lote=$lote"
    grep -q '"resultado":"TRUE","pedrejeitados":""' "$out/sfa-resposta.json" || {
      echo "the lot was not written whole:" >&2; head -c 500 "$out/sfa-resposta.json" >&2; exit 1; }
  done | mediana)
  porPedido[$n]=$(awk -v t="$t" -v n="$n" 'BEGIN { printf "%.3f", t * 1000 / n }')
  linhas+=("$(printf '%6s %12s %14s' "$n" "$(awk -v t="$t" 'BEGIN { printf "%.1f", t * 1000 }')" "${porPedido[$n]}")")
done
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

echo
printf '%6s %12s %14s\n' "orders" "lot ms" "ms per order"
printf '%s\n' "${linhas[@]}"
echo "per order at 500 / at 10: $(awk -v a="${porPedido[500]}" -v b="${porPedido[10]}" 'BEGIN { printf "%.2f", a / b }') (target <= 1.5)"
echo "(median of $REPETICOES lots per row, embedded Firebird configuration database, $(nproc) cores)"
