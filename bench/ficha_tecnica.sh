#!/usr/bin/env bash
# Technical sheet reading under load: BuscarFichaTecnicaProduto (four lines with five colour
# rows each) and MaterialLista on the Firebird demo (ESCALA, default 1) with the pool on,
# under wrk with CONEXOES connections for DURACAO seconds (default 30) each. BUILD picks the
# build directory (default build); PORTA moves the server off 18321.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
DURACAO=${DURACAO:-30}
ESCALA=${ESCALA:-1}
CONEXOES=${CONEXOES:-16}
BUILD=${BUILD:-build}
porta=${PORTA:-18321}
TOKEN="Token: Tok-Aurora-001"
out=$root/bench/out
home=$out/home-ficha
mkdir -p "$out"

rm -rf "$home"
"$BUILD"/demo/orvdemo --home "$home" --escala "$ESCALA" --porta "$porta" >/dev/null
sed -i "s/^Porta=.*/Porta=$porta/" "$home/Orv.ini"
sed -i '/^LogConsumo=/d' "$home/Orv.ini"
sed -i '/^\[OrvServicoApl\]/,$d' "$home/Orv.ini"
printf '\n[OrvServicoApl]\nPool=S\nTrabalhadores=16\nPoolMaximo=32\n' >> "$home/Orv.ini"

"$BUILD"/src/OrvServicoApl --home "$home" > "$out/server-ficha.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done

for alvo in "BuscarFichaTecnicaProduto?codigo=P0001" "MaterialLista?data=01/01/2025"; do
  url="http://127.0.0.1:$porta/$alvo"
  curl -sf -H "$TOKEN" "$url" >/dev/null
  echo "== /$alvo"
  wrk -t2 -c"$CONEXOES" -d3s -H "$TOKEN" "$url" >/dev/null
  wrk -t2 -c"$CONEXOES" -d"${DURACAO}s" --latency -H "$TOKEN" "$url" |
    grep -E "Requests/sec|^ +50%|^ +99%"
done
