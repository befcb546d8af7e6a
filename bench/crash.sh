#!/usr/bin/env bash
# Crash consistency: while clients write orders (/Pedido), move stock (/Estoque) and send
# sales-force lots (/UpdateEnviaInformacoes), the server is killed with SIGKILL at a random
# moment, VEZES times (default 50). After each restart the checks run over the demo database
# through the server itself (executaSQLSelect, so the same on both engines):
#   - every order the run wrote has its three items, and every order answered as stored is there;
#   - every stock balance the run moved equals its balance at the start plus the run's movements;
#   - every lot the run sent is whole (three orders of three items) or absent.
# MOTOR=PG (default; the sales-force database stays embedded Firebird) or FB (embedded engine,
# killed with the server). BUILD (default build) must hold OrvServicoApl and orvdemo; PORTA and
# OUT (work folder) let two runs go side by side; BASE names the PostgreSQL database.
# Prints one line per round and a summary; exits 1 at the first inconsistency.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
VEZES=${VEZES:-50}
MOTOR=${MOTOR:-PG}
BUILD=${BUILD:-build}
porta=${PORTA:-18377}
out=${OUT:-$root/bench/out/crash-$MOTOR}
home=$out/home
token='Tok-Aurora-001'
mkdir -p "$out"

base=${BASE:-orv_crash}
if [ "$MOTOR" = PG ]; then
  eval "$(scripts/pg start)"
  psql -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -d postgres -qc "DROP DATABASE IF EXISTS $base WITH (FORCE)" >/dev/null 2>&1
fi
rm -rf "$home"
"$BUILD"/demo/orvdemo --home "$home" --porta "$porta" --motor "$MOTOR" --base "$base" >/dev/null
sed -i '/^LogConsumo=/d' "$home/Orv.ini"
sed -i 's/^Envia=.*/Envia=N/' "$home/Configurador/Config.ini"

pid="" clientes=()
para_clientes() {
  for c in "${clientes[@]}"; do kill "$c" 2>/dev/null || true; done
  for c in "${clientes[@]}"; do wait "$c" 2>/dev/null || true; done
  clientes=()
}
trap 'para_clientes; [ -n "$pid" ] && kill -9 $pid 2>/dev/null || true' EXIT

inicia() {
  "$BUILD"/src/OrvServicoApl --home "$home" >>"$out/server.log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    curl -s -o /dev/null "http://127.0.0.1:$porta/TesteConexao" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the server did not come back; see $out/server.log" >&2
  exit 1
}

post() { # alvo body-file -> answer on stdout
  curl -s --max-time 60 -H "Token: $token" --data-binary @"$2" "http://127.0.0.1:$porta/$1"
}

# One SELECT through the server: the rows as JSON objects, one a line.
sql() { # base sql
  local f
  f=$(mktemp)
  jq -cn --arg b "$1" --arg s "$2" '[{baseDados: $b, sql: $s}]' >"$f"
  post executaSQLSelect "$f" | jq -c 'if .[0].executou == "true" then .[0].dados[] else error(.[0].erro) end'
  rm -f "$f"
}

# The demo's barcodes in warehouse D00001: 789 + product, colour, size, warehouse.
barras=()
for i in 0 1 2 3 4 5 6 7; do barras+=("$(printf '789%04d%02d%02d00' $((i * 3 / 20)) $((i * 3 / 4 % 5)) $((i * 3 % 4)))"); done
lista_barras=$(printf "'%s'," "${barras[@]}")
lista_barras=${lista_barras%,}

# The balance rows (SKUs) those barcodes name at the start: an entry may rewrite a row's barcode.
skus=""
saldos() {
  sql ERP "SELECT I.CODIGO, I.COR, I.TAM, I.TIPO, I.QUANTIDADE, (SELECT COALESCE(SUM(CASE WHEN M.OPERACAO = 'S' THEN -M.QTDE ELSE M.QTDE END), 0) FROM PA_MOV_001 M WHERE M.CODIGO = I.CODIGO AND M.COR = I.COR AND M.TAMANHO = I.TAM AND M.DEPOSITO = I.DEPOSITO AND M.LOTE = I.LOTE AND M.TIPO = I.TIPO AND M.NUM_DOCTO LIKE 'KR%') AS MOVIDO FROM PA_ITEN_001 I WHERE ($skus) AND I.DEPOSITO = 'D00001' AND I.LOTE = '000000' ORDER BY I.CODIGO, I.COR, I.TAM, I.TIPO" |
    jq -r '[.CODIGO, .COR, .TAM, .TIPO, ((.QUANTIDADE | sub(","; ".") | tonumber? // 0) - (.MOVIDO | sub(","; ".") | tonumber))] | @tsv'
}

cliente_pedidos() { # round
  local i=0 f=$out/pedido-$1.json r
  while :; do
    printf '[{"codcli":"100001","codrep":"00001","tab_trans":"0001","dt_emissao":"10/03/2026","dt_fatura":"20/03/2026","entrega":"25/03/2026","tipo":"P","colecao":"V25","ped_cli":"KR-%s-%s","itens":[{"codigo":"P0001","cor":"010","tam":"P","qtde":2,"preco":40,"tipo":"P"},{"codigo":"P0002","cor":"011","tam":"M","qtde":1,"preco":25.5,"tipo":"P"},{"codigo":"P0003","cor":"012","tam":"G","qtde":3,"preco":25.5,"tipo":"P"}]}]' "$1" "$i" >"$f"
    r=$(post Pedido "$f" || true)
    case $r in *'Pedido cadastrado com sucesso'*) echo "$r" | jq -r '.[0].pedido' >>"$out/pedidos-gravados" ;; esac
    i=$((i + 1))
  done
}

cliente_estoque() { # round [requests]
  local i=0 f=$out/estoque-$1.json op b k
  while [ -z "${2:-}" ] || [ "$i" -lt "$2" ]; do
    op=E
    [ $((i % 2)) -eq 1 ] && op=S
    {
      printf '[{"documento":"KR%s-%s","operacao":"%s","tipo_bai":"01","funcionario":"000200","itens":[' "$1" "$i" "$op"
      k=0
      for b in "${barras[@]}"; do
        [ $k -gt 0 ] && printf ','
        printf '{"barra":"%s","lote":"000000","qualidade":"1","deposito":"D00001","qtde":1}' "$b"
        k=$((k + 1))
      done
      printf ']}]'
    } >"$f"
    post Estoque "$f" >/dev/null || true
    i=$((i + 1))
  done
}

cliente_lotes() { # round
  local i=0 f=$out/lote-$1.json k lote
  while :; do
    lote=$(($1 * 10000 + i))
    {
      printf '['
      for k in 0 1 2; do
        [ $k -gt 0 ] && printf ','
        printf '{"ped_nume":"K%s-%s","ped_ccli":"00001","ped_cc_cnpj":"10100200000100","ped_dtem":"10/12/2026","ped_conp":"30/60","ped_pdesc":0,"ped_config":1,"ped_md5":"k%s-%s","itens":[' "$lote" "$k" "$lote" "$k"
        printf '{"pedit_item":1,"pedit_codi":"P0001","pedit_cor":"010","pedit_tam":"P","pedit_qtde":6,"pedit_prec":49.9},'
        printf '{"pedit_item":2,"pedit_codi":"P0001","pedit_cor":"010","pedit_tam":"M","pedit_qtde":6,"pedit_prec":49.9},'
        printf '{"pedit_item":3,"pedit_codi":"P0001","pedit_cor":"010","pedit_tam":"G","pedit_qtde":6,"pedit_prec":49.9}]}'
      done
      printf ']'
    } >"$f"
    post "UpdateEnviaInformacoes?codrep=0001&lote=$lote" "$f" >/dev/null || true
    i=$((i + 1))
  done
}

falha() {
  echo "round $1: $2" >&2
  exit 1
}

verifica() { # round
  local n
  n=$(sql ERP "SELECT COUNT(*) AS N FROM PEDIDO_001 P WHERE P.PED_CLI LIKE 'KR-%' AND (SELECT COUNT(*) FROM PED_ITEN_001 I WHERE I.NUMERO = P.NUMERO) <> 3" | jq -r .N)
  [ "$n" = 0 ] || falha "$1" "$n orders without their three items"
  if [ -s "$out/pedidos-gravados" ]; then
    local lista
    lista=$(sort -u "$out/pedidos-gravados" | sed "s/.*/'&'/" | paste -sd,)
    n=$(sql ERP "SELECT COUNT(*) AS N FROM PEDIDO_001 WHERE NUMERO IN ($lista)" | jq -r .N)
    [ "$n" = "$(sort -u "$out/pedidos-gravados" | wc -l)" ] || falha "$1" "an order answered as stored is missing"
  fi
  saldos >"$out/saldos-agora"
  cmp -s "$out/saldos-inicio" "$out/saldos-agora" ||
    falha "$1" "stock balances differ from their movements: $(diff "$out/saldos-inicio" "$out/saldos-agora" | tr '\n' ' ')"
  n=$(sql CONFIGURADOR "SELECT COUNT(*) AS N FROM (SELECT P.PED_NRLOTE FROM PEDIDO P WHERE P.PED_NUME LIKE 'K%' GROUP BY P.PED_NRLOTE HAVING COUNT(*) <> 3 OR SUM((SELECT COUNT(*) FROM PED_ITEN I WHERE I.PEDIT_NUME = P.PED_NUME AND I.PEDIT_CODREP = P.PED_CODREP)) <> 9) L" | jq -r .N)
  [ "$n" = 0 ] || falha "$1" "$n lots not whole"
}

: >"$out/server.log"
: >"$out/pedidos-gravados"
inicia
skus=$(sql ERP "SELECT CODIGO, COR, TAM FROM PA_ITEN_001 WHERE BARRA IN ($lista_barras) AND DEPOSITO = 'D00001' AND LOTE = '000000'" |
  jq -r '"(I.CODIGO = '"'"'\(.CODIGO)'"'"' AND I.COR = '"'"'\(.COR)'"'"' AND I.TAM = '"'"'\(.TAM)'"'"')"' | paste -sd'|' | sed 's/|/ OR /g')
[ -n "$skus" ] || { echo "no stock rows for the chosen barcodes" >&2; exit 1; }
# An entry writes the product's own barcode into the row: one entry first, then the rows'
# barcodes are the ones that keep finding them.
cliente_estoque AQUECE 1
barras=()
while read -r b; do barras+=("$b"); done < <(sql ERP "SELECT BARRA FROM PA_ITEN_001 I WHERE ($skus) AND I.DEPOSITO = 'D00001' AND I.LOTE = '000000'" | jq -r .BARRA)
saldos >"$out/saldos-inicio"
[ -s "$out/saldos-inicio" ] || { echo "no stock rows for the chosen barcodes" >&2; exit 1; }
inicio=$(date +%s)
for ((rodada = 1; rodada <= VEZES; rodada++)); do
  cliente_pedidos "$rodada" & clientes+=($!)
  cliente_estoque "$rodada" & clientes+=($!)
  cliente_lotes "$rodada" & clientes+=($!)
  # 1 to 4 s of load, then the kill.
  sleep "$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", 1 + (r % 3000) / 1000 }')"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  para_clientes
  inicia
  verifica "$rodada"
  pedidos=$(sql ERP "SELECT COUNT(*) AS N FROM PEDIDO_001 WHERE PED_CLI LIKE 'KR-%'" | jq -r .N)
  movimentos=$(sql ERP "SELECT COUNT(*) AS N FROM PA_MOV_001 WHERE NUM_DOCTO LIKE 'KR%'" | jq -r .N)
  lotes=$(sql CONFIGURADOR "SELECT COUNT(DISTINCT PED_NRLOTE) AS N FROM PEDIDO WHERE PED_NUME LIKE 'K%'" | jq -r .N)
  echo "round $rodada: consistent ($pedidos orders, $movimentos movements, $lotes lots so far)"
done
echo "$MOTOR: $VEZES kills, every order, movement and lot whole or absent ($(($(date +%s) - inicio)) s)"
