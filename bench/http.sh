#!/usr/bin/env bash
# HTTP load benchmark: builds, creates the demo company at benchmark scale on embedded
# Firebird and on PostgreSQL, and runs wrk over loopback against the server with the
# connection pool on and off; pgbench runs the same SELECT on PostgreSQL as the floor.
# Prints one table, then /CorLista with the metrics listener on against off. DURACAO (seconds
# per run, default 30), ESCALA (default 100), MOTORES (default "FB PG"), POOLS (default "S N"),
# BUILD (a build directory to use as it is instead of the Release build in build-bench),
# METRICAS (S: only the metrics comparison; N: skip it), RODADAS (off/on pairs, default 3).
set -euo pipefail
DURACAO=${DURACAO:-30}
ESCALA=${ESCALA:-100}
MOTORES=${MOTORES:-FB PG}
POOLS=${POOLS:-S N}
CONEXOES=64
THREADS=2

ALVOS_BUILD="OrvServicoApl orvdemo orvsql"
source "$(dirname "$0")/comum.sh"

porta=${PORTA:-18311}
cria_home() { # engine -> home dir
  local motor=$1 home=$out/home-$1
  if [ ! -f "$home/Orv.ini" ]; then
    rm -rf "$home"
    "$bin"/demo/orvdemo --home "$home" --escala "$ESCALA" --porta "$porta" --motor "$motor" --base orv_bench >/dev/null
  fi
  sed -i '/^LogConsumo=/d' "$home/Orv.ini"
  echo "$home"
}

pid=""
inicia() { # home, pool S|N, [metrics port, 0 = off]
  local home=$1
  sed -i '/^\[OrvServicoApl\]/,$d' "$home/Orv.ini"
  printf '\n[OrvServicoApl]\nPool=%s\nTrabalhadores=16\nPoolMaximo=32\nPortaMetricas=%s\n' "$2" "${3:-0}" >> "$home/Orv.ini"
  "$bin"/src/OrvServicoApl --home "$home" > "$out/server.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && return; sleep 0.1; done
  echo "server did not start" >&2; cat "$out/server.log" >&2; exit 1
}
para() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT

# CPU time of the server so far, in clock ticks
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

# wrk -> "rps p50 p99 server-CPU-µs-per-request"
mede() {
  local url=$1
  wrk -t "$THREADS" -c "$CONEXOES" -d 3s --timeout 60s -H "$TOKEN" "$url" >/dev/null 2>&1  # warm-up
  local c0 c1
  c0=$(cpu)
  wrk -t "$THREADS" -c "$CONEXOES" -d "${DURACAO}s" --timeout 60s --latency -H "$TOKEN" "$url" > "$out/wrk.txt" 2>&1
  c1=$(cpu)
  local rps p50 p99 us
  rps=$(awk '/Requests\/sec/ {print $2}' "$out/wrk.txt")
  p50=$(awk '$1=="50%" {print $2}' "$out/wrk.txt")
  p99=$(awk '$1=="99%" {print $2}' "$out/wrk.txt")
  us=$(awk -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v r="$rps" -v d="$DURACAO" \
    'BEGIN { if (r > 0) printf "%.0f", c / hz * 1e6 / (r * d); else print "n/a" }')
  echo "$rps $p50 $p99 $us"
}

rss() { awk '/VmHWM/ {print $2 " kB"}' "/proc/$pid/status"; }

# The demo chart (sales by collection over every order) and a page of receivables of both
# companies.
WIDGET="ExecutarWidget?usuario=maria&codigo=PNL02&data=01/01/2025"
RECEBER="FinanceiroLista?emissao=01/01/2025&todas_empresas=S&usuario=PAULO&pagina=2"
rotulo() {
  case "$1" in
    ExecutarWidget*) echo "/ExecutarWidget chart" ;;
    FinanceiroLista*) echo "/FinanceiroLista p2 all" ;;
    *) echo "/$1" ;;
  esac
}
ALVOS=("TesteConexao" "CorLista" "GrupoLista?pagina=7" "$WIDGET" "$RECEBER")

# The floors: each SELECT as the server sends it, straight on PostgreSQL, at the same
# concurrency (one statement per transaction, as pgbench runs it).
pgbench=$(command -v pgbench || ls /usr/lib/postgresql/*/bin/pgbench | sort -V | tail -n 1)
piso() { # name, sql -> tps
  echo "$2" > "$out/$1.sql"
  "$pgbench" -h "$ORV_PG_HOST" -p "$ORV_PG_PORT" -U "$ORV_PG_USER" -n -c "$CONEXOES" -j "$THREADS" \
    -T "$DURACAO" -f "$out/$1.sql" orv_bench > "$out/pgbench-$1.txt" 2>&1
  awk '/^tps/ {print $3; exit}' "$out/pgbench-$1.txt"
}
# The widget's data statement and the receivables page, written as the server writes them
# and translated by the same code (orvsql). Their floors run right after the server's row:
# the machine's load drifts more than the gap between two heavy statements.
traduz() { "$bin"/src/orvsql PG | tr '\r\n' '  '; }
pisoWidget() { piso widget "$(sed 's/:data/'"'"'01\/01\/2025'"'"'/' <<'SQL' | traduz
SELECT P.COLECAO, SUM(I.QTDE * I.PRECO) AS VALOR, SUM(I.QTDE) AS PECAS FROM PEDIDO_001 P INNER JOIN PED_ITEN_001 I ON (I.NUMERO = P.NUMERO) WHERE P.DT_EMISSAO >= :data GROUP BY P.COLECAO ORDER BY P.COLECAO
SQL
)"; }
receber() { # company
  cat <<SQL
SELECT ENTIDADE.CNPJ, RECEBER.NUMERO, RECEBER.FATURA, RECEBER.PEDIDO, RECEBER.DT_EMISSAO, RECEBER.DT_VENCTO,
RECEBERB.DT_PAGTO, RECEBER.VALOR2 AS VALOR,
(RECEBER.VALOR2 + RECEBER.JUROS - RECEBER.VALOR_PAGO - RECEBER.DESCONTO - RECEBER.VAL_DEV) AS SALDO,
RECEBER.NRBANCO, RECEBER.URL_PIX, RECEBER.BANCO, BORDERO.CONTA, BORDERO.CARTEIRA, RECEBER.DT_STATUS,
RECEBER.SITUACAO, RECEBER.STATUS AS TIPO, RECEBERB.VAL_DEV, RECEBER.VALOR_PAGO, '_$1' AS EMPRESA
FROM RECEBER_$1 RECEBER
LEFT JOIN ENTIDADE_$1 ENTIDADE ON (RECEBER.CODCLI = ENTIDADE.CODCLI)
LEFT JOIN BORDERO_$1 BORDERO ON (RECEBER.BORDERO = BORDERO.NUMERO)
LEFT JOIN (SELECT RB.NUMERO, MAX(RB.DT_PAGTO) AS DT_PAGTO, SUM(RB.VAL_DEV) AS VAL_DEV
  FROM RECEBERB_$1 RB
  WHERE RB.VALOR_PAGO > 0 OR RB.VAL_DEV > 0
  GROUP BY RB.NUMERO) RECEBERB ON (RECEBER.NUMERO = RECEBERB.NUMERO)
WHERE 1 = 1
AND RECEBER.DT_EMISSAO >= '01/01/2025'
AND RECEBER.STATUS IN ('N', 'CD', 'CH')
SQL
}
pisoReceber() {
  piso receber "$({ echo "SELECT * FROM ("; receber 001; echo "UNION ALL"; receber 002;
    echo "ORDER BY 20, 2) AS TAB LIMIT 300 OFFSET 300"; } | traduz)"
}

METRICAS=${METRICAS:-}
RODADAS=${RODADAS:-3}
ratio() { awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { if (b > 0) printf "%." d "f", a / b; else print "n/a" }'; }

# The metrics listener's cost: /CorLista with the pool on, runs with it off and on taking
# turns (each pair in the other order from the last, since a run's TIME_WAIT sockets weigh on
# the next one) so that the machine's drift falls on both sides alike. Also the server's CPU
# time per request, which the machine's other load disturbs less than the rate.
compara_metricas() {
  local portaM=$((porta + 1)) motor home m rps us ordem r
  for motor in $MOTORES; do
    home=$(cria_home "$motor")
    local soma_off=0 soma_on=0 us_off=0 us_on=0
    for r in $(seq "$RODADAS"); do
      ordem="0 $portaM"
      [ $((r % 2)) = 0 ] && ordem="$portaM 0"
      for m in $ordem; do
        inicia "$home" S "$m"
        read -r rps _ _ us < <(mede "http://127.0.0.1:$porta/CorLista")
        echo "  $motor metrics $([ "$m" = 0 ] && echo off || echo on): $rps req/s, $us µs/request" >&2
        if [ "$m" = 0 ]; then
          soma_off=$(awk -v a="$soma_off" -v b="$rps" 'BEGIN{print a+b}')
          us_off=$(awk -v a="$us_off" -v b="$us" 'BEGIN{print a+b}')
        else
          soma_on=$(awk -v a="$soma_on" -v b="$rps" 'BEGIN{print a+b}')
          us_on=$(awk -v a="$us_on" -v b="$us" 'BEGIN{print a+b}')
          curl -s "http://127.0.0.1:$portaM/metrics" > "$out/metrics-$motor.txt"
        fi
        para
      done
    done
    echo "$motor /CorLista metrics on/off: $(ratio "$soma_on" "$soma_off" 3)" \
      "(mean req/s off $(awk -v a="$soma_off" -v n="$RODADAS" 'BEGIN{printf "%.0f", a/n}')," \
      "on $(awk -v a="$soma_on" -v n="$RODADAS" 'BEGIN{printf "%.0f", a/n}');" \
      "server µs/request off $(awk -v a="$us_off" -v n="$RODADAS" 'BEGIN{printf "%.0f", a/n}')," \
      "on $(awk -v a="$us_on" -v n="$RODADAS" 'BEGIN{printf "%.0f", a/n}'); $RODADAS pairs of ${DURACAO}s)"
  done
}
if [ "$METRICAS" = S ]; then
  compara_metricas
  exit 0
fi

declare -A RPS
linhas=()
for motor in $MOTORES; do
  home=$(cria_home "$motor")
  for poolv in $POOLS; do
    inicia "$home" "$poolv"
    for alvo in "${ALVOS[@]}"; do
      read -r rps p50 p99 us < <(mede "http://127.0.0.1:$porta/$alvo")
      RPS["$motor/$poolv/$alvo"]=$rps
      if [ "$motor/$poolv" = PG/S ]; then
        case "$alvo" in
          "$WIDGET") PISO_WIDGET=$(pisoWidget) ;;
          "$RECEBER") PISO_RECEBER=$(pisoReceber) ;;
        esac
      fi
      linhas+=("$(printf '%-4s %-5s %-22s %12s %10s %10s %10s' "$motor" "$poolv" "$(rotulo "$alvo")" "$rps" "$p50" "$p99" "$us")")
    done
    linhas+=("$(printf '%-4s %-5s %-22s %s' "$motor" "$poolv" "peak RSS" "$(rss)")")
    para
  done
done

pisoCor=$(piso cor "SELECT * FROM CADCOR_001")
pisoGrupo=$(piso grupo "SELECT * FROM (SELECT * FROM GRUPO_PA_001) AS TAB LIMIT 300 OFFSET 1800")
echo
printf '%-4s %-5s %-22s %12s %10s %10s %10s\n' "eng" "pool" "request" "req/s" "p50" "p99" "server µs"
printf '%s\n' "${linhas[@]}"
printf '%-33s %12s\n' "pgbench /CorLista SELECT (PG)" "$pisoCor"
printf '%-33s %12s\n' "pgbench /GrupoLista page 7 (PG)" "$pisoGrupo"
printf '%-33s %12s\n' "pgbench widget SELECT (PG)" "${PISO_WIDGET:-0}"
printf '%-33s %12s\n' "pgbench receivables page 2 (PG)" "${PISO_RECEBER:-0}"
echo
for motor in $MOTORES; do
  for alvo in "${ALVOS[@]}"; do
    echo "$motor $(rotulo "$alvo") pool on/off: $(ratio "${RPS[$motor/S/$alvo]:-0}" "${RPS[$motor/N/$alvo]:-0}")"
  done
done
echo "PG /CorLista server/floor: $(ratio "${RPS[PG/S/CorLista]:-0}" "$pisoCor")"
echo "PG /GrupoLista?pagina=7 server/floor: $(ratio "${RPS[PG/S/GrupoLista?pagina=7]:-0}" "$pisoGrupo")"
echo "PG /ExecutarWidget server/floor: $(ratio "${RPS[PG/S/$WIDGET]:-0}" "${PISO_WIDGET:-0}")"
echo "PG /FinanceiroLista page 2 server/floor: $(ratio "${RPS[PG/S/$RECEBER]:-0}" "${PISO_RECEBER:-0}")"
echo "(one run on $(nproc) cores; wrk $THREADS threads, $CONEXOES connections, ${DURACAO}s per row;"
echo " server µs = the server's CPU time per request)"
if [ "$METRICAS" != N ]; then
  echo
  compara_metricas
fi
