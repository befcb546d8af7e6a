#!/usr/bin/env bash
# Soak: TOTAL requests (default 10^6) over the demo company, 256 connections, on each engine:
# lists, searches, new orders, stock entries and exits, and picture uploads mixed. Pass: no
# answer outside the contract, no crash, resident memory after the run within 10 % of what it
# was after the first tenth, one daily-log line per request, every order the run stored has
# its items and the moved SKU's balance changed by exactly the sum of the run's movements.
# TOTAL, CONEXOES (256), ESCALA (100), MOTORES ("FB PG"), PORTA (18336), BUILD (a build
# directory to use as it is instead of the Release build in build-bench).
set -euo pipefail
TOTAL=${TOTAL:-1000000}
CONEXOES=${CONEXOES:-256}
ESCALA=${ESCALA:-100}
MOTORES=${MOTORES:-FB PG}
porta=${PORTA:-18336}

source "$(dirname "$0")/comum.sh"

pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT

# The mix, per thread: one request in ten a new order, one in ten a stock movement (entries
# and exits of one piece in turn), one in twenty a picture upload, the rest reads. Answers are
# checked here: a status the contract gives and a JSON body.
cat > "$out/soak.lua" <<'LUA'
-- globals: wrk reads a thread's counters by name at the end
n, fora, exemplo = 0, 0, ""
local proximo = 0
local threads = {}
setup = function(t)
  proximo = proximo + 1
  t:set("tid", proximo)
  table.insert(threads, t)
end
-- short: the stock document holds 12 characters
init = function() prefixo = "SK" .. tostring(tid) .. "-" end
local png = "iVBORw0KGgoAAAANSUhEUgAAABAAAAAMCAIAAADkharWAAAACXBIWXMAAAPoAAAD6AG1e1JrAAAAFUlEQVQoz2M4YaNBEmIY1TCqATsCAO9q4QG4vHAbAAAAAElFTkSuQmCC"
request = function()
  n = n + 1
  local k = n % 20
  if k == 0 or k == 10 then
    return wrk.format("POST", "/Pedido", nil,
      '[{"codcli":"100001","codrep":"00001","tab_trans":"0001","dt_emissao":"14/12/2026",' ..
      '"dt_fatura":"20/12/2026","entrega":"20/12/2026","tipo":"P","ped_cli":"' .. prefixo .. n ..
      '","itens":[{"codigo":"P0001","cor":"010","tam":"P","qtde":2,"preco":59.9,"tipo":"P"},' ..
      '{"codigo":"P0001","cor":"011","tam":"M","qtde":1,"preco":59.9,"tipo":"P"}]}]')
  elseif k == 1 or k == 11 then
    local op = (n % 40 < 20) and "E" or "S"
    return wrk.format("POST", "/Estoque", nil,
      '[{"documento":"' .. prefixo .. n .. '","operacao":"' .. op .. '","tipo_bai":"01",' ..
      '"funcionario":"000200","itens":[{"barra":"7890001000001","lote":"000000",' ..
      '"qualidade":"1","deposito":"D00002","qtde":1}]}]')
  elseif k == 2 then
    return wrk.format("POST", "/ImagemProduto", nil,
      '[{"codigo":"P0005","padrao":"N","imagem":"' .. png .. '"}]')
  elseif k == 3 or k == 13 then
    return wrk.format("GET", "/BuscarPedido?numero=" .. (100000 + (n * 7919) % 89999))
  elseif k == 4 then
    return wrk.format("GET", "/PedidoLista?emissao=28/12/2025")
  elseif k == 5 then
    return wrk.format("GET", "/GrupoLista?pagina=" .. (n % 5 + 1))
  elseif k == 6 then
    return wrk.format("GET", "/ProdutoLista?data=01/01/2025&pagina=" .. (n % 3 + 1))
  elseif k == 7 then
    return wrk.format("GET", "/FinanceiroLista?emissao=01/01/2025&pagina=2")
  elseif k == 8 then
    return wrk.format("GET", "/OPLista?emissao=01/01/2025&pagina=2")
  end
  return wrk.format("GET", "/CorLista")
end
response = function(status, headers, body)
  local json = body:sub(1, 1) == "[" or body:sub(1, 1) == "{"
  local ok = (status == 200 or status == 400 or status == 500) and json or status == 503
  if ok and (body:find("SQLSTATE", 1, true) or body:find("Dynamic SQL Error", 1, true)) then ok = false end
  if not ok then
    fora = fora + 1
    if exemplo == "" then exemplo = status .. " " .. body:sub(1, 200) end
  end
end
done = function(summary, latency, requests)
  local total, ex = 0, ""
  for _, t in ipairs(threads) do
    total = total + t:get("fora")
    if ex == "" then ex = t:get("exemplo") end
  end
  io.write("FORA " .. total .. "\n")
  if total > 0 then io.write("EXEMPLO " .. ex .. "\n") end
end
LUA

rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
sql() { # engine-neutral SELECT through the server; prints the first row's first value
  curl -s -H "$TOKEN" "http://127.0.0.1:$porta/executaSQLSelect" \
    -d "[{\"baseDados\":\"ERP\",\"sql\":\"$1\"}]" | sed -E 's/.*"dados":\[\{"[^"]*":"([^"]*)".*/\1/'
}
saldo() { sql "SELECT COALESCE(SUM(QUANTIDADE), 0) AS Q FROM PA_ITEN_001 WHERE CODIGO = 'P0001' AND COR = '010' AND TAM = 'P' AND DEPOSITO = 'D00002' AND LOTE = '000000'"; }
movimentos() { sql "SELECT COALESCE(SUM(CASE WHEN OPERACAO = 'E' THEN QTDE ELSE -QTDE END), 0) AS Q FROM PA_MOV_001 WHERE NUM_DOCTO LIKE 'SK%' AND CODIGO = 'P0001' AND COR = '010' AND TAMANHO = 'P' AND DEPOSITO = 'D00002'"; }

echo "| engine | requests | outside the contract | RSS at 10 % (kB) | RSS at end (kB) | log lines / requests | orders without items | balance vs movements |"
echo "|---|---|---|---|---|---|---|---|"
falhou=0
for motor in $MOTORES; do
  home=$out/home-soak-$motor-$ESCALA
  if [ ! -f "$home/Orv.ini" ]; then
    rm -rf "$home"
    args=(--home "$home" --escala "$ESCALA" --porta "$porta")
    [ "$motor" = PG ] && args+=(--motor PG --base "orv_soak_$ESCALA")
    "$bin"/demo/orvdemo "${args[@]}" >/dev/null
  fi
  sed -i '/^\[OrvServicoApl\]/,$d' "$home/Orv.ini"
  printf '\n[OrvServicoApl]\nPool=S\nTrabalhadores=32\nPoolMaximo=48\n' >> "$home/Orv.ini"
  rm -rf "$home"/Logs_OrvServicoApl
  "$bin"/src/OrvServicoApl --home "$home" > "$out/server-soak-$motor.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done
  saldo0=$(saldo) movs0=$(movimentos)
  feitos=0 fora=0 rss10="" blocos=0
  while [ "$feitos" -lt "$TOTAL" ]; do
    wrk -t 2 -c "$CONEXOES" -d 15s --timeout 30s -H "$TOKEN" -s "$out/soak.lua" \
      "http://127.0.0.1:$porta" > "$out/wrk-soak-$motor.txt" 2>&1 || true
    kill -0 "$pid" 2>/dev/null || { echo "server died" >&2; tail "$out/server-soak-$motor.log" >&2; exit 1; }
    n=$(awk '/requests in/ {print $1}' "$out/wrk-soak-$motor.txt")
    f=$(awk '/^FORA/ {print $2}' "$out/wrk-soak-$motor.txt")
    grep '^EXEMPLO' "$out/wrk-soak-$motor.txt" >&2 || true
    feitos=$((feitos + ${n:-0})) fora=$((fora + ${f:-0})) blocos=$((blocos + 1))
    [ -z "$rss10" ] && [ "$feitos" -ge $((TOTAL / 10)) ] && rss10=$(rss "$pid")
  done
  rssfim=$(rss "$pid")
  # In-flight requests at the end of each wrk run are logged but not counted by wrk.
  linhas=$(cat "$home"/Logs_OrvServicoApl/*.log | grep -c 'Requisição recebida' || true)
  semitens=$(sql "SELECT COUNT(*) AS N FROM PEDIDO_001 P WHERE P.PED_CLI LIKE 'SK%' AND NOT EXISTS (SELECT 1 FROM PED_ITEN_001 I WHERE I.NUMERO = P.NUMERO)")
  saldo1=$(saldo) movs1=$(movimentos)
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  # Earlier runs on the same home moved the same SKU: compare what changed in this one.
  delta=$(awk -v a="$saldo0" -v b="$saldo1" 'BEGIN { printf "%g", b - a }')
  movs=$(awk -v a="$movs0" -v b="$movs1" 'BEGIN { printf "%g", b - a }')
  echo "| $motor | $feitos | $fora | $rss10 | $rssfim | $linhas / $feitos | $semitens | $delta / $movs |"
  crescimento=$(awk -v a="$rss10" -v b="$rssfim" 'BEGIN { print (b > a * 1.10) ? 1 : 0 }')
  extra=$((linhas - feitos))
  if [ "$fora" -ne 0 ] || [ "$crescimento" -ne 0 ] || [ "$semitens" != 0 ] || [ "$delta" != "$movs" ] || [ "$extra" -lt 0 ] ||
     [ "$extra" -gt $((CONEXOES * blocos)) ]; then
    falhou=1
  fi
done
exit $falhou
