#!/usr/bin/env bash
# Retail counter benchmark, on embedded Firebird and on PostgreSQL, against the demo shop
# (register of MARIA, warehouse D00002, its stock topped up so that every sale passes):
# - VendaVarejo with 10 and 200 items on distinct SKUs: median time of a request and per item;
#   the per-item time at 200 should stay within 1.5x that at 10 (one transaction, but every
#   item's checks, row, exit and locked product row are its own work);
# - ProdutoVarejoLista with a search text (LOJ 140 "S": open quotes held back) under wrk, and
#   on PostgreSQL pgbench running the same SELECT as the floor.
# REPETICOES (sales per cell, default 5), DURACAO (seconds of wrk and pgbench, default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
REPETICOES=${REPETICOES:-5}
DURACAO=${DURACAO:-10}
THREADS=2
CONEXOES=16
out=$root/bench/out
mkdir -p "$out"

scripts/setup
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
cmake --build build-bench -j 2 --target OrvServicoApl orvdemo orvsql >/dev/null
eval "$(scripts/pg start)"

porta=18313
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT
token='Token: Tok-Aurora-001'
lista="venda=0&tipo_venda=V&regiao=SUL&usuario=MARIA&filtro=P001"
tams=(P M G GG)

# Item i of a sale: the demo SKU i of warehouse D00002 (product, colour, size as the demo makes them).
corpo() { # codven items -> file
  local c=$1 n=$2 f=$out/varejo-$1.json i p
  {
    printf '[{"codven":%d,"codcli":"100001","codrep":"00001","data":"14/12/2026","hora":"10:30","valor":1,' "$c"
    printf '"valor_bruto":1,"tabela":"SUL","tipo_venda":"V","itens":['
    for ((i = 0; i < n; i++)); do
      [ "$i" -gt 0 ] && printf ','
      printf '{"coditven":%d,"barra":"","lote":"000000","codigo":"P%04d","cor":"0%d","tam":"%s",' \
        $((i + 1)) $((i / 20)) $((10 + i / 4 % 5)) "${tams[$((i % 4))]}"
      printf '"deposito":"D00002","quantidade":1,"valor":49.9,"preco_orig":49.9,"regiao":"SUL"}'
    done
    printf ']}]'
  } > "$f"
  echo "$f"
}

mediana() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# The product list's SELECT as the data module builds it for that request, in the system's
# dialect; orvsql gives PostgreSQL's text for pgbench.
select_lista() {
  local hoje r
  hoje=$(date +%m/%d/%Y)
  r="- COALESCE((SELECT SUM(COALESCE(ITVENDA.QUANTIDADE,0)) AS QTDE FROM ITVENDA_001 ITVENDA INNER JOIN VENDA_001 VEN ON (VEN.CODVEN = ITVENDA.CODVEN) WHERE VEN.CODVEN <> '0' AND ITVENDA.CODIGO = PRODUTO.CODIGO AND ITVENDA.COR = CADCOR.COR AND ITVENDA.TAM = PA_ITEN.TAM AND ITVENDA.DEPOSITO = PA_ITEN.DEPOSITO AND ITVENDA.LOTE = PA_ITEN.LOTE AND VEN.CANCELADA = '0' AND VEN.FECHADA = '0' AND VEN.TROCA = '0' AND VEN.DEVOLUCAO = '0' AND VEN.ORCAMENTO = '1'),0)"
  cat <<SQL
SELECT PRODUTO.CODIGO, PRODUTO.DESCRICAO, PRODUTO.UNI_VENDA AS UNIDADE, PA_ITEN.TAM, CADCOR.COR, CADCOR.DESCRICAO AS DESC_COR, PA_ITEN.LOTE, PA_ITEN.DEPOSITO, TABPRECO.PRECO_00 AS PRECO, TABPRECO_PROMO.PRECO_PROMO, TABPRECO_PROMO.DT_PROMO, PA_ITEN.BARRA, (PA_ITEN.QUANTIDADE $r) AS QTDE FROM PRODUTO_001 PRODUTO INNER JOIN PA_ITEN_001 PA_ITEN ON (PRODUTO.CODIGO = PA_ITEN.CODIGO) INNER JOIN CADCOR_001 CADCOR ON (CADCOR.COR = PA_ITEN.COR) INNER JOIN DEPOSITO_001 DEPOSITO ON (DEPOSITO.CODIGO = PA_ITEN.DEPOSITO) LEFT JOIN PA_BARRA_001 PA_BARRA ON (PA_BARRA.CODIGO = PRODUTO.CODIGO AND PA_BARRA.COR = PA_ITEN.COR AND PA_BARRA.TAM = PA_ITEN.TAM) LEFT JOIN TABPRECO_001 TABPRECO ON (PRODUTO.CODIGO = TABPRECO.CODIGO AND TABPRECO.GRUPO_COR = CADCOR.GRUPO) LEFT JOIN TABPRECO_001 TABPRECO_PROMO ON (PRODUTO.CODIGO = TABPRECO_PROMO.CODIGO AND TABPRECO_PROMO.REGIAO = 'SUL' AND TABPRECO_PROMO.GRUPO_COR = CADCOR.GRUPO AND '$hoje' <= TABPRECO_PROMO.DT_PROMO AND TABPRECO_PROMO.TIPO = 'P') WHERE PRODUTO.ATIVO = 'S' AND PA_ITEN.DEPOSITO = 'D00002' AND TABPRECO.REGIAO = 'SUL' AND TABPRECO.TIPO = 'P' AND (PA_ITEN.QUANTIDADE $r) > 0 AND PA_ITEN.TIPO = '1' AND (UPPER(PRODUTO.CODIGO) LIKE 'P001%' OR REPLACE(UPPER(PRODUTO.DESCRICAO),' ','') LIKE '%P001%')
SQL
}

recarga="UPDATE PA_ITEN_001 SET QUANTIDADE = 1000000 WHERE DEPOSITO = 'D00002'"
linhas=()
declare -A RPS
for motor in FB PG; do
  home=$out/home-varejo-$motor
  rm -rf "$home"
  base=orv_bench_varejo
  [ "$motor" = PG ] && psql -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -d postgres -qc "DROP DATABASE IF EXISTS $base WITH (FORCE)" >/dev/null 2>&1
  build-bench/demo/orvdemo --home "$home" --porta "$porta" --motor "$motor" --base "$base" >/dev/null
  if [ "$motor" = FB ]; then
    printf '%s;\nCOMMIT;\n' "$recarga" | isql-fb -q -user SYSDBA "$home/dados/ERP.FDB" >/dev/null
  else
    psql -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -d "$base" -qc "$recarga" >/dev/null
  fi
  sed -i '/^LogConsumo=/d' "$home/Orv.ini"
  build-bench/src/OrvServicoApl --home "$home" > "$out/server-varejo.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done

  declare -A porItem=()
  codven=100000
  for n in 10 200; do
    t=$(for ((r = 0; r < REPETICOES; r++)); do
      f=$(corpo $((codven += 1)) "$n")
      curl -s -o "$out/varejo-resposta.json" -w '%{time_total}\n' -H "$token" --data-binary @"$f" \
        "http://127.0.0.1:$porta/VendaVarejo?usuario=MARIA"
      grep -q '"resultado":"Venda gravada com sucesso"' "$out/varejo-resposta.json" || {
        echo "VendaVarejo refused the sale:" >&2; head -c 500 "$out/varejo-resposta.json" >&2; exit 1; }
    done | mediana)
    porItem[$n]=$(awk -v t="$t" -v n="$n" 'BEGIN { printf "%.3f", t * 1000 / n }')
    linhas+=("$(printf '%-4s VendaVarejo %4s items  %9s ms  %8s ms per item' "$motor" "$n" \
      "$(awk -v t="$t" 'BEGIN { printf "%.1f", t * 1000 }')" "${porItem[$n]}")")
  done
  linhas+=("$(printf '%-4s VendaVarejo per item at 200 / at 10: %s' "$motor" \
    "$(awk -v a="${porItem[200]}" -v b="${porItem[10]}" 'BEGIN { printf "%.2f", a / b }')")")
  unset porItem

  url="http://127.0.0.1:$porta/ProdutoVarejoLista?$lista"
  curl -s -H "$token" "$url" | grep -q '"codigo":"P0010"' || { echo "ProdutoVarejoLista found nothing" >&2; exit 1; }
  wrk -t "$THREADS" -c "$CONEXOES" -d 3s -H "$token" "$url" >/dev/null 2>&1
  wrk -t "$THREADS" -c "$CONEXOES" -d "${DURACAO}s" --latency -H "$token" "$url" > "$out/wrk-varejo.txt" 2>&1
  RPS[$motor]=$(awk '/^Requests\/sec/ {printf "%.0f", $2}' "$out/wrk-varejo.txt")
  linhas+=("$(printf '%-4s ProdutoVarejoLista (filtro, 200 rows) %8s req/s  p50 %s  p99 %s' "$motor" "${RPS[$motor]}" \
    "$(awk '$1=="50%" {print $2}' "$out/wrk-varejo.txt")" "$(awk '$1=="99%" {print $2}' "$out/wrk-varejo.txt")")")
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
done

pgbench=$(command -v pgbench || ls /usr/lib/postgresql/*/bin/pgbench | sort -V | tail -n 1)
select_lista | build-bench/src/orvsql PG > "$out/varejo-lista.sql"
"$pgbench" -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -n -c "$CONEXOES" -j "$THREADS" \
  -T "$DURACAO" -f "$out/varejo-lista.sql" orv_bench_varejo > "$out/pgbench-varejo.txt" 2>&1
piso=$(awk '/^tps/ {printf "%.0f", $3; exit}' "$out/pgbench-varejo.txt")

echo
printf '%s\n' "${linhas[@]}"
printf 'pgbench, the same SELECT on PostgreSQL: %s tps; the server gives %s%% of it\n' "$piso" \
  "$(awk -v a="${RPS[PG]}" -v b="$piso" 'BEGIN { if (b > 0) printf "%.0f", a * 100 / b; else print "n/a" }')"
echo "(median of $REPETICOES sales per row; wrk and pgbench $THREADS threads, $CONEXOES connections, ${DURACAO}s;"
echo " one run on $(nproc) cores; the demo at its default scale)"
