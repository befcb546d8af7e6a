#!/usr/bin/env bash
# Bulk time-record benchmark: one ApontamentoOP request with 10, 100 and 1,000 records, on
# embedded Firebird and on PostgreSQL, against the demo company. Prints the median time of a
# request and the time per record; the records are checked one by one and then written by
# one array INSERT and one commit, so the per-record time should not grow with the request.
# REPETICOES (runs per cell, default 5); BUILD names an existing optimised build directory to
# use instead of building build-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
REPETICOES=${REPETICOES:-5}
out=$root/bench/out
mkdir -p "$out"

BUILD=${BUILD:-build-bench}
if [ "$BUILD" = build-bench ]; then
  scripts/setup
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build build-bench -j "$(nproc)" --target OrvServicoApl orvdemo >/dev/null
fi
eval "$(scripts/pg start)"

porta=${PORTA:-18313}
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT

corpo() { # records -> file
  local n=$1 f=$out/apontamento-$1.json i
  {
    printf '['
    for ((i = 0; i < n; i++)); do
      [ "$i" -gt 0 ] && printf ','
      printf '{"numero":"%06d","codigo":"TEC01","data":"10/03/2025","codfun":"000%03d","hr_inicio":"08:00:00",' \
        $((1000 + i % 60)) $((200 + i % 25))
      printf '"hr_fim":"09:30:00","hr_total":1.5,"maquina":"020","motivo":"bench","turno":"1","qtde":%d,' $((i % 9 + 1))
      printf '"qtde_def":0,"posicao":"01","produto":"P%04d","situacao":"P"}' $((i % 60))
    done
    printf ']'
  } > "$f"
  echo "$f"
}

mediana() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

linhas=()
for motor in FB PG; do
  home=$out/home-apontamento-$motor
  rm -rf "$home"
  base=orv_bench_apontamento
  [ "$motor" = PG ] && psql -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -d postgres -qc "DROP DATABASE IF EXISTS $base WITH (FORCE)" >/dev/null 2>&1
  "$BUILD"/demo/orvdemo --home "$home" --porta "$porta" --motor "$motor" --base "$base" >/dev/null
  sed -i '/^LogConsumo=/d' "$home/Orv.ini"
  "$BUILD"/src/OrvServicoApl --home "$home" > "$out/server-apontamento.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done
  declare -A porRegistro=()
  for n in 10 100 1000; do
    f=$(corpo "$n")
    curl -s -H 'Token: Tok-Aurora-001' --data-binary @"$f" "http://127.0.0.1:$porta/ApontamentoOP" > "$out/apontamento-resposta.json"
    grep -q '"resultado":"Apontamento cadastrado com sucesso."' "$out/apontamento-resposta.json" || {
      echo "ApontamentoOP refused the request:" >&2; head -c 500 "$out/apontamento-resposta.json" >&2; exit 1; }
    t=$(for ((r = 0; r < REPETICOES; r++)); do
      curl -s -o /dev/null -w '%{time_total}\n' -H 'Token: Tok-Aurora-001' --data-binary @"$f" \
        "http://127.0.0.1:$porta/ApontamentoOP"
    done | mediana)
    porRegistro[$n]=$(awk -v t="$t" -v n="$n" 'BEGIN { printf "%.4f", t * 1000 / n }')
    linhas+=("$(printf '%-4s %6s %12s %14s' "$motor" "$n" "$(awk -v t="$t" 'BEGIN { printf "%.1f", t * 1000 }')" "${porRegistro[$n]}")")
  done
  linhas+=("$(printf '%-4s per record at 1,000 / at 10: %s' "$motor" "$(awk -v a="${porRegistro[1000]}" -v b="${porRegistro[10]}" 'BEGIN { printf "%.2f", a / b }')")")
  unset porRegistro
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
done

echo
printf '%-4s %6s %12s %14s\n' "eng" "recs" "request ms" "ms per record"
printf '%s\n' "${linhas[@]}"
echo "(median of $REPETICOES requests per row, one run on $(nproc) cores; the demo at its default scale)"
