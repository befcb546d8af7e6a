#!/usr/bin/env bash
# Shipping benchmark.
# 1. One Expedicao post of 10, 100 and 1,000 scanned items (each on a SKU of its own, or all on
#    one SKU) into a new box of an order that holds every SKU of the demo's default warehouse,
#    on embedded Firebird and on PostgreSQL: median time of a post and time per item. Target:
#    the time per item at 1,000 at most 1.5x that at 10.
# 2. BuscarExpedicao page 7 on the demo at benchmark scale (PostgreSQL, wrk), against pgbench
#    running the page's three SELECTs in one transaction. Target: 60 % of the floor or more.
# REPETICOES (posts per cell, default 5), DURACAO (seconds per load run, default 20), ESCALA
# (the list's demo, default 100), BUILD (default build-bench, configured Release here); MOTORES
# (engines of the posts, default "FB PG"; empty skips them), LISTA (N skips the list).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
REPETICOES=${REPETICOES:-5}
DURACAO=${DURACAO:-20}
ESCALA=${ESCALA:-100}
CONEXOES=16
THREADS=2
BUILD=${BUILD:-build-bench}
MOTORES=${MOTORES-FB PG}
LISTA=${LISTA:-S}
out=$root/bench/out
mkdir -p "$out"

if [ "$BUILD" = build-bench ]; then
  scripts/setup
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build build-bench -j "$(nproc)" --target OrvServicoApl orvdemo orvsql >/dev/null
fi
eval "$(scripts/pg start)"
psqlc() { psql -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -v ON_ERROR_STOP=1 -q "$@"; }

porta=18316
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT
inicia() { # home
  sed -i '/^LogConsumo=/d' "$1/Orv.ini"
  "$BUILD"/src/OrvServicoApl --home "$1" > "$out/server-expedicao.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done
}
para() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }

# Order BENCH1 asks for a million of every SKU of warehouse D00001, which holds a million.
preparo="INSERT INTO PEDIDO_001 (NUMERO, CODCLI, BLOQUEIO, FINANCEIRO) VALUES ('BENCH1', '100001', '1', '1');
INSERT INTO PED_ITEN_001 (NUMERO, ORDEM, NR_ITEM, CODIGO, COR, TAM, QTDE, QUALIDADE)
  SELECT 'BENCH1', 1, 1, CODIGO, COR, TAM, 1000000, '1' FROM PA_ITEN_001
  WHERE DEPOSITO = 'D00001' AND LOTE = '000000' AND CODIGO < 'P0060';
UPDATE PA_ITEN_001 SET QUANTIDADE = 1000000 WHERE DEPOSITO = 'D00001' AND LOTE = '000000';
COMMIT;"

# The demo's barcodes in warehouse D00001: 789 + product, colour, size, warehouse.
barra() { printf '789%04d%02d%02d00' $(($1 / 20)) $(($1 / 4 % 5)) $(($1 % 4)); }
corpo() { # items, distintos|um -> file
  local n=$1 modo=$2 f=$out/expedicao-$1-$2.json i b
  {
    printf '[{"pedido":"BENCH1","tp_caixa":"CX1","funcionario":"000200","itens":['
    for ((i = 0; i < n; i++)); do
      if [ "$modo" = distintos ]; then b=$(barra "$i"); else b=$(barra 0); fi
      [ "$i" -gt 0 ] && printf ','
      printf '{"barra":"%s","lote":"000000","deposito":"D00001","qtde":1}' "$b"
    done
    printf ']}]'
  } > "$f"
  echo "$f"
}
mediana() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

linhas=()
for motor in $MOTORES; do
  home=$out/home-expedicao-$motor
  rm -rf "$home"
  base=orv_bench_expedicao
  [ "$motor" = PG ] && psqlc -d postgres -c "DROP DATABASE IF EXISTS $base WITH (FORCE)" >/dev/null 2>&1
  "$BUILD"/demo/orvdemo --home "$home" --porta "$porta" --motor "$motor" --base "$base" >/dev/null
  if [ "$motor" = FB ]; then
    printf 'SET NAMES UTF8;\n%s\n' "$preparo" | isql-fb -q -user SYSDBA "$home/dados/ERP.FDB" >/dev/null
  else
    printf '%s\n' "BEGIN;" "$preparo" | psqlc -d "$base" >/dev/null
  fi
  inicia "$home"
  for modo in distintos um; do
    declare -A porItem=()
    for n in 10 100 1000; do
      f=$(corpo "$n" "$modo")
      curl -s -H 'Token: Tok-Aurora-001' --data-binary @"$f" "http://127.0.0.1:$porta/Expedicao" > "$out/expedicao-resposta.json"
      grep -q '"itens_erro":\[\]' "$out/expedicao-resposta.json" || {
        echo "Expedicao refused items:" >&2; head -c 500 "$out/expedicao-resposta.json" >&2; exit 1; }
      t=$(for ((r = 0; r < REPETICOES; r++)); do
        curl -s -o /dev/null -w '%{time_total}\n' -H 'Token: Tok-Aurora-001' --data-binary @"$f" \
          "http://127.0.0.1:$porta/Expedicao"
      done | mediana)
      porItem[$n]=$(awk -v t="$t" -v n="$n" 'BEGIN { printf "%.3f", t * 1000 / n }')
      linhas+=("$(printf '%-4s %-10s %6s %12s %12s' "$motor" "$modo" "$n" "$(awk -v t="$t" 'BEGIN { printf "%.1f", t * 1000 }')" "${porItem[$n]}")")
    done
    linhas+=("$(printf '%-4s %-10s per item at 1,000 / at 10: %s (target <= 1.5)' "$motor" "$modo" "$(awk -v a="${porItem[1000]}" -v b="${porItem[10]}" 'BEGIN { printf "%.2f", a / b }')")")
    unset porItem
  done
  para
done

echo
printf '%-4s %-10s %6s %12s %12s\n' "eng" "SKUs" "items" "request ms" "ms per item"
printf '%s\n' "${linhas[@]}"
echo "(median of $REPETICOES posts per row, one run on $(nproc) cores; the demo at its default scale)"

# --- BuscarExpedicao page 7 on the benchmark demo ---------------------------------------------
[ "$LISTA" = N ] && exit 0
home=$out/home-expedicao-lista
base=orv_bench_expedicao_lista
if [ ! -f "$home/Orv.ini" ]; then
  rm -rf "$home"
  "$BUILD"/demo/orvdemo --home "$home" --escala "$ESCALA" --porta "$porta" --motor PG --base "$base" >/dev/null
fi
sed -i '/^\[OrvServicoApl\]/,$d' "$home/Orv.ini"
printf '\n[OrvServicoApl]\nPool=S\nTrabalhadores=16\nPoolMaximo=32\n' >> "$home/Orv.ini"
inicia "$home"
data=01/01/2000
url="http://127.0.0.1:$porta/BuscarExpedicao?data=$data&pagina=7"
n=$(curl -s -H 'Token: Tok-Aurora-001' "$url" | grep -o '"numero":' | wc -l)
[ "$n" -eq 300 ] || { echo "page 7 holds $n orders, not 300 (ESCALA too small?)" >&2; exit 1; }
wrk -t "$THREADS" -c "$CONEXOES" -d 3s -H 'Token: Tok-Aurora-001' "$url" >/dev/null 2>&1
wrk -t "$THREADS" -c "$CONEXOES" -d "${DURACAO}s" --latency -H 'Token: Tok-Aurora-001' "$url" > "$out/wrk-expedicao.txt" 2>&1
rps=$(awk '/Requests\/sec/ {print $2}' "$out/wrk-expedicao.txt")
p50=$(awk '$1=="50%" {print $2}' "$out/wrk-expedicao.txt")
p99=$(awk '$1=="99%" {print $2}' "$out/wrk-expedicao.txt")
para

# The three statements of the page as the server sends them to PostgreSQL.
filtro="AND PEDIDO3.DATA >= '01/01/2000'"
corpo_sql="FROM PEDIDO_001 PEDIDO INNER JOIN PEDIDO3_001 PEDIDO3 ON (PEDIDO.NUMERO = PEDIDO3.NUMERO) WHERE 1 = 1 $filtro"
pagina="SELECT * FROM (SELECT PEDIDO.NUMERO $corpo_sql GROUP BY PEDIDO.NUMERO ORDER BY PEDIDO.NUMERO) AS TAB LIMIT 300 OFFSET 1800"
pesos() { echo "SELECT PEDIDO3.NUMERO, PEDIDO3.CAIXA, MAX(PEDIDO3.PESO) AS PESO FROM PEDIDO3_001 PEDIDO3 INNER JOIN ($pagina) PEDIDOS ON (PEDIDO3.NUMERO = PEDIDOS.NUMERO) WHERE PEDIDO3.$1 > 0 $filtro GROUP BY PEDIDO3.NUMERO, PEDIDO3.CAIXA ORDER BY PEDIDO3.NUMERO, PEDIDO3.CAIXA"; }
lista="SELECT * FROM (SELECT PEDIDO.NUMERO, PEDIDO.CODCLI, PEDIDO.TAB_TRANS, LIST[DISTINCT PEDIDO3.NOTAFISCAL,',',PEDIDO3.NOTAFISCAL] AS NOTAFISCAL, SUM(PEDIDO3.QTDE) AS QTDE, SUM(PEDIDO3.QTDE_F) AS QTDE_F, MAX(PEDIDO3.DATA) AS DATA $corpo_sql GROUP BY PEDIDO.NUMERO, PEDIDO.CODCLI, PEDIDO.TAB_TRANS ORDER BY PEDIDO.NUMERO) AS TAB LIMIT 300 OFFSET 1800"
{
  echo "BEGIN;"
  for s in "$(pesos QTDE)" "$(pesos QTDE_F)" "$lista"; do
    printf '%s\n' "$s" | "$BUILD"/src/orvsql PG | tr '\n' ' '
    echo ";"
  done
  echo "COMMIT;"
} > "$out/expedicao.sql"
pgbench=$(command -v pgbench || ls /usr/lib/postgresql/*/bin/pgbench | sort -V | tail -n 1)
"$pgbench" -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -n -c "$CONEXOES" -j "$THREADS" \
  -T "$DURACAO" -f "$out/expedicao.sql" "$base" > "$out/pgbench-expedicao.txt" 2>&1
piso=$(awk '/^tps/ {print $3; exit}' "$out/pgbench-expedicao.txt")

echo
printf '%-44s %10s %10s %10s\n' "request" "req/s" "p50" "p99"
printf '%-44s %10s %10s %10s\n' "/BuscarExpedicao page 7 (PG, pool on)" "$rps" "$p50" "$p99"
printf '%-44s %10s\n' "pgbench, the three SELECTs in one tx" "$piso"
echo "server/floor: $(awk -v a="$rps" -v b="$piso" 'BEGIN { printf "%.2f", a / b }') (target >= 0.60)"
echo "(one run on $(nproc) cores; wrk $THREADS threads, $CONEXOES connections, ${DURACAO}s)"
