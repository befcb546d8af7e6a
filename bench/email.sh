#!/usr/bin/env bash
# Order e-mail benchmark: UpdateEnviaInformacoes lots of 10 and of 200 orders (two items each,
# for the demo customer whose address the ERP holds) with [Email] Envia=S and with Envia=N,
# against the demo. The difference is the e-mail run (grid, PDF, EMAILS row, attachment copy);
# the target is a cost per order at 200 within 1.5x of the cost at 10. REPETICOES (runs per
# size and switch, default 3); BUILD (build directory, default build-bench, configured Release).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
REPETICOES=${REPETICOES:-3}
BUILD=${BUILD:-build-bench}
out=$root/bench/out
mkdir -p "$out"

if [ "$BUILD" = build-bench ]; then
  scripts/setup
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build build-bench -j "$(nproc)" --target OrvServicoApl orvdemo >/dev/null
fi

porta=18314
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT

home=$out/home-email
rm -rf "$home"
"$BUILD"/demo/orvdemo --home "$home" --porta "$porta" >/dev/null
sed -i '/^LogConsumo=/d' "$home/Orv.ini"
"$BUILD"/src/OrvServicoApl --home "$home" > "$out/server-email.log" 2>&1 &
pid=$!
for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done

corpo() { # orders, run -> file; numbers are unique per run
  local n=$1 r=$2 f=$out/email-$1-$2.json i
  {
    printf '['
    for ((i = 0; i < n; i++)); do
      [ "$i" -gt 0 ] && printf ','
      printf '{"ped_nume":"E%d-%d","ped_ccli":"00042","ped_cc_cnpj":"52141200000142",' "$r" "$i"
      printf '"ped_dtem":"10/12/2026","ped_conp":"30/60/90","ped_pdesc":5,"ped_config":1,"itens":['
      printf '{"pedit_item":1,"pedit_codi":"A100","pedit_cor":"001","pedit_tam":"P","pedit_qtde":6,"pedit_prec":29.9},'
      printf '{"pedit_item":2,"pedit_codi":"A100","pedit_cor":"002","pedit_tam":"G","pedit_qtde":4,"pedit_prec":29.9}]}'
    done
    printf ']'
  } > "$f"
  echo "$f"
}

mediana() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

mede() { # orders, switch, first lot number -> median seconds of a lot
  local n=$1 envia=$2 base=$3 r f lote
  sed -i "s/^Envia=.*/Envia=$envia/" "$home/Configurador/Config.ini"
  for ((r = 0; r < REPETICOES; r++)); do
    lote=$((base + r))
    f=$(corpo "$n" "$lote")
    curl -s -o "$out/email-resposta.json" -w '%{time_total}\n' -H 'Token: Tok-Aurora-001' --data-binary @"$f" \
      "http://127.0.0.1:$porta/UpdateEnviaInformacoes?codrep=0001&lote=$lote"
    grep -q '"resultado":"TRUE","pedrejeitados":""' "$out/email-resposta.json" || {
      echo "the lot was not written whole:" >&2; head -c 500 "$out/email-resposta.json" >&2; exit 1; }
  done | mediana
}

declare -A porPedido=()
linhas=()
for n in 10 200; do
  com=$(mede "$n" S $((n * 100)))
  sem=$(mede "$n" N $((n * 100 + 50)))
  porPedido[$n]=$(awk -v a="$com" -v b="$sem" -v n="$n" 'BEGIN { printf "%.2f", (a - b) * 1000 / n }')
  linhas+=("$(printf '%6s %12.1f %12.1f %14s' "$n" "$(awk -v t="$com" 'BEGIN { print t * 1000 }')" \
    "$(awk -v t="$sem" 'BEGIN { print t * 1000 }')" "${porPedido[$n]}")")
done
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
mensagens=$(find "$home/EMails" -name '*.pdf' | wc -l)

echo
printf '%6s %12s %12s %14s\n' "orders" "lot ms (S)" "lot ms (N)" "e-mail ms/order"
printf '%s\n' "${linhas[@]}"
echo "e-mail cost per order at 200 / at 10: $(awk -v a="${porPedido[200]}" -v b="${porPedido[10]}" 'BEGIN { printf "%.2f", a / b }') (target <= 1.5)"
echo "($mensagens PDFs handed over; median of $REPETICOES lots per cell, $(nproc) cores)"
