#!/usr/bin/env bash
# Product list benchmark: ProdutoLista page 7 (300 products with their colours and sizes) of
# the demo company at benchmark scale on PostgreSQL, wrk at 64 connections over loopback;
# pgbench runs the same three SELECTs in one transaction as the floor. Target: the server at
# 40 % of the floor or more. DURACAO (seconds per run, default 30), ESCALA (default 100);
# BUILD (build directory, default build-bench, configured Release here).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
DURACAO=${DURACAO:-30}
ESCALA=${ESCALA:-100}
CONEXOES=64
THREADS=2
BUILD=${BUILD:-build-bench}
out=$root/bench/out
mkdir -p "$out"

if [ "$BUILD" = build-bench ]; then
  scripts/setup
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build build-bench -j "$(nproc)" --target OrvServicoApl orvdemo >/dev/null
fi
eval "$(scripts/pg start)"

porta=18314
home=$out/home-produtos
if [ ! -f "$home/Orv.ini" ]; then
  rm -rf "$home"
  "$BUILD"/demo/orvdemo --home "$home" --escala "$ESCALA" --porta "$porta" --motor PG --base orv_bench_produtos >/dev/null
fi
sed -i '/^LogConsumo=/d;/^\[OrvServicoApl\]/,$d' "$home/Orv.ini"
printf '\n[OrvServicoApl]\nPool=S\nTrabalhadores=16\nPoolMaximo=32\n' >> "$home/Orv.ini"
"$BUILD"/src/OrvServicoApl --home "$home" > "$out/server-produtos.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done

url="http://127.0.0.1:$porta/ProdutoLista?data=01/01/2025&pagina=7"
n=$(curl -s -H 'Token: Tok-Aurora-001' "$url" | grep -o '"codigo":' | wc -l)
[ "$n" -eq 300 ] || { echo "page 7 holds $n products, not 300 (ESCALA too small?)" >&2; exit 1; }
wrk -t "$THREADS" -c "$CONEXOES" -d 3s -H 'Token: Tok-Aurora-001' "$url" >/dev/null 2>&1
wrk -t "$THREADS" -c "$CONEXOES" -d "${DURACAO}s" --latency -H 'Token: Tok-Aurora-001' "$url" > "$out/wrk-produtos.txt" 2>&1
rps=$(awk '/Requests\/sec/ {print $2}' "$out/wrk-produtos.txt")
p50=$(awk '$1=="50%" {print $2}' "$out/wrk-produtos.txt")
p99=$(awk '$1=="99%" {print $2}' "$out/wrk-produtos.txt")
kill $pid; wait $pid 2>/dev/null || true

# The three statements as the server sends them to PostgreSQL for page 7.
pagina="SELECT * FROM (SELECT P.CODIGO, P.DT_ALTERA FROM PRODUTO_001 P WHERE P.CODIGO <> '' AND P.DT_ALTERA >= '2025-01-01' ORDER BY P.DT_ALTERA, P.CODIGO) AS TAB LIMIT 300 OFFSET 1800"
cat > "$out/produtos.sql" <<SQL
BEGIN;
SELECT PRODUTO.DATA_CAD, PRODUTO.CODIGO, PRODUTO.DESCRICAO, PRODUTO.CODIGO2, PRODUTO.ETIQUETA, PRODUTO.UNIDADE, PRODUTO_ECOM.TITULO AS TITULO_ECOMMERCE, PRODUTO_ECOM.DESCRICAO AS DESCRICAO_ECOMMERCE, PRODUTO.GRUPO, PRODUTO.LINHA, PRODUTO.FAMILIA, PRODUTO.STATUS, PRODUTO.ATIVO, PRODUTO.COLECAO, PRODUTO.DT_ALTERA, PRODUTO.FORNECEDOR, PRODUTO.LARGURA, PRODUTO.COMPRI, PRODUTO.ESPESSURA, PRODUTO.PESO, PRODUTO.ESTILISTA, PRODUTO.MODELISTA, PRODUTO.MARCA, PRODUTO.CODFIS, PRODUTO.CODSPED FROM ($pagina) P INNER JOIN PRODUTO_001 PRODUTO ON (PRODUTO.CODIGO = P.CODIGO) LEFT JOIN PRODUTO_ECOM_001 PRODUTO_ECOM ON (PRODUTO.CODIGO = PRODUTO_ECOM.CODIGO) ORDER BY PRODUTO.DT_ALTERA, PRODUTO.CODIGO;
SELECT DISTINCT PRODUTO.CODIGO, PA_ITEN.COR, COALESCE(PA_ITEN.ATIVO,'N') AS ATIVO FROM ($pagina) AS PRODUTO INNER JOIN PA_ITEN_001 PA_ITEN ON (PRODUTO.CODIGO = PA_ITEN.CODIGO) ORDER BY PRODUTO.CODIGO, PA_ITEN.COR, 3;
SELECT DISTINCT PRODUTO.CODIGO, PRODUTO.DT_ALTERA, PA_ITEN.TAM, TABTAM.ACRESCIMO FROM ($pagina) AS PRODUTO INNER JOIN PA_ITEN_001 PA_ITEN ON (PRODUTO.CODIGO = PA_ITEN.CODIGO) INNER JOIN TABTAM_001 TABTAM ON (PA_ITEN.TAM = TABTAM.TAM) ORDER BY PRODUTO.DT_ALTERA, PRODUTO.CODIGO, TABTAM.ACRESCIMO, PA_ITEN.TAM;
COMMIT;
SQL
pgbench=$(command -v pgbench || ls /usr/lib/postgresql/*/bin/pgbench | sort -V | tail -n 1)
"$pgbench" -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -n -c "$CONEXOES" -j "$THREADS" \
  -T "$DURACAO" -f "$out/produtos.sql" orv_bench_produtos > "$out/pgbench-produtos.txt" 2>&1
piso=$(awk '/^tps/ {print $3; exit}' "$out/pgbench-produtos.txt")

echo
printf '%-40s %10s %10s %10s\n' "request" "req/s" "p50" "p99"
printf '%-40s %10s %10s %10s\n' "/ProdutoLista page 7 (PG, pool on)" "$rps" "$p50" "$p99"
printf '%-40s %10s\n' "pgbench, the three SELECTs in one tx" "$piso"
echo "server/floor: $(awk -v a="$rps" -v b="$piso" 'BEGIN { printf "%.2f", a / b }') (target >= 0.40)"
echo "(one run on $(nproc) cores; wrk $THREADS threads, $CONEXOES connections, ${DURACAO}s)"
