#!/usr/bin/env bash
# List benchmark: the paged and filtered list requests one at a time on the demo company at
# scale 1 and at benchmark scale, on each engine (seconds per request and the ratio between
# the scales; target 3x or less), then the mixed load at benchmark scale: 256 connections,
# one request in nine a page of orders, against the same mix without the list (target: no
# client timeout, 50 % of its requests per second or more). REPETICOES (requests timed per
# list, default 20), DURACAO (seconds per wrk run, default 30), ESCALA (default 100),
# MOTORES (default "FB PG"), PORTA (default 18335), BUILD (a build directory to use as it is
# instead of the Release build in build-bench).
#
# `bench/listas.sh equivalencia` instead runs the test that compares each rewritten list
# statement with the text it replaced over the demo company of each engine, at ESCALA
# (default 1 in this mode), with the tests of BUILD (default build).
set -euo pipefail
REPETICOES=${REPETICOES:-20}
DURACAO=${DURACAO:-30}
modo=${1:-}
if [ "$modo" = equivalencia ]; then ESCALA=${ESCALA:-1}; BUILD=${BUILD:-build}; fi
ESCALA=${ESCALA:-100}
MOTORES=${MOTORES:-FB PG}
porta=${PORTA:-18335}

source "$(dirname "$0")/comum.sh"

cria_home() { # engine scale -> home dir
  local home=$out/home-listas-$1-$2
  if [ ! -f "$home/Orv.ini" ]; then
    rm -rf "$home"
    "$bin"/demo/orvdemo --home "$home" --escala "$2" --porta "$porta" --motor "$1" --base "orv_listas_$2" >/dev/null
  fi
  sed -i '/^LogConsumo=/d;/^\[OrvServicoApl\]/,$d' "$home/Orv.ini"
  printf '\n[OrvServicoApl]\nPool=S\nTrabalhadores=16\nPoolMaximo=32\n' >> "$home/Orv.ini"
  echo "$home"
}

if [ "$modo" = equivalencia ]; then
  for motor in $MOTORES; do
    home=$(cria_home "$motor" "$ESCALA")
    echo "== $motor, escala $ESCALA"
    ORV_LISTAS_DEMO=$home "$bin"/tests/db_tests --gtest_filter='ListasDemo.*'
  done
  exit 0
fi

pid=""
inicia() {
  "$bin"/src/OrvServicoApl --home "$1" > "$out/server-listas.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && return; sleep 0.1; done
  echo "server did not start" >&2; cat "$out/server-listas.log" >&2; exit 1
}
para() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT

# The lists as a client polls them: one day's orders, a page of orders, receivables,
# payables, purchase orders, invoices of orders, entities, products and production orders.
# Products and production orders on their first page: scale 1 holds 60 products and 300
# orders, so a second page there would time an empty answer.
LISTAS=(
  "PedidoLista?emissao=28/12/2025"
  "PedidoLista?emissao=01/06/2025&pagina=2"
  "PedidoLista?emissao=01/06/2025&situacao=P&pagina=2"
  "FinanceiroLista?emissao=01/01/2025&pagina=2"
  "FinanceiroLista?emissao=01/01/2025&todas_empresas=S&usuario=PAULO&pagina=2"
  "PagarLista?emissao=01/01/2025"
  "OrdemCompraLista?emissao=01/01/2025"
  "FaturaPedidoLista?emissao=01/12/2025"
  "EntidadeLista?data=01/01/2000"
  "ProdutoLista?data=01/01/2025"
  "OPLista?emissao=01/01/2025"
)

# Seconds per request: the mean of REPETICOES requests after two to warm up; "-" when the
# answer is an error.
tempo() {
  local url="http://127.0.0.1:$porta/$1" total=0 t
  curl -s -H "$TOKEN" "$url" > "$out/listas-resposta.json"
  curl -s -H "$TOKEN" "$url" >/dev/null
  if grep -q '"erro"\|"error"' "$out/listas-resposta.json"; then echo "-"; return; fi
  for _ in $(seq "$REPETICOES"); do
    t=$(curl -s -o /dev/null -w '%{time_total}' -H "$TOKEN" "$url")
    total=$(awk -v a="$total" -v b="$t" 'BEGIN { print a + b }')
  done
  awk -v a="$total" -v n="$REPETICOES" 'BEGIN { printf "%.4f", a / n }'
}

declare -A t
for motor in $MOTORES; do
  for escala in 1 "$ESCALA"; do
    inicia "$(cria_home "$motor" "$escala")"
    for l in "${LISTAS[@]}"; do t["$motor|$escala|$l"]=$(tempo "$l"); done
    para
  done
done

echo "| request | engine | scale 1 (s) | scale $ESCALA (s) | ratio |"
echo "|---|---|---|---|---|"
for l in "${LISTAS[@]}"; do
  for motor in $MOTORES; do
    a=${t["$motor|1|$l"]} b=${t["$motor|$ESCALA|$l"]}
    r=$(awk -v a="$a" -v b="$b" 'BEGIN { if (a > 0 && b > 0) printf "%.1f", b / a; else print "-" }')
    echo "| \`/$l\` | $motor | $a | $b | $r |"
  done
done

# The mixed load: eight order look-ups (numbers spread over the company) and, in the list
# mix, a page of one day's orders as the ninth request.
cat > "$out/listas-mix.lua" <<'LUA'
local n = 0
local comLista = os.getenv("COM_LISTA") == "S"
request = function()
  n = n + 1
  if comLista and n % 9 == 0 then
    return wrk.format("GET", "/PedidoLista?emissao=28/12/2025")
  end
  return wrk.format("GET", "/BuscarPedido?numero=" .. (100000 + (n * 7919) % 89999))
end
LUA
echo
echo "| mixed load, 256 connections | engine | requests/s | p99 | timeouts |"
echo "|---|---|---|---|---|"
for motor in $MOTORES; do
  inicia "$(cria_home "$motor" "$ESCALA")"
  for com in N S; do
    COM_LISTA=$com wrk -t 2 -c 256 -d 3s --timeout 10s -H "$TOKEN" -s "$out/listas-mix.lua" \
      "http://127.0.0.1:$porta" >/dev/null 2>&1
    COM_LISTA=$com wrk -t 2 -c 256 -d "${DURACAO}s" --timeout 10s --latency -H "$TOKEN" \
      -s "$out/listas-mix.lua" "http://127.0.0.1:$porta" > "$out/wrk-listas-$motor-$com.txt" 2>&1
    rps=$(awk '/Requests\/sec/ {print $2}' "$out/wrk-listas-$motor-$com.txt")
    p99=$(awk '$1=="99%" {print $2}' "$out/wrk-listas-$motor-$com.txt")
    to=$(awk '/Socket errors/ {for (i = 1; i <= NF; i++) if ($i == "timeout") print $(i - 1) + 0}' \
      "$out/wrk-listas-$motor-$com.txt")
    rotulo=$([ "$com" = S ] && echo "one in nine a list" || echo "without the list")
    echo "| $rotulo | $motor | $rps | $p99 | ${to:-0} |"
  done
  para
done
