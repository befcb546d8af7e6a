#!/usr/bin/env bash
# Picture download benchmark: CarregaImagemProduto for a product with a main and four
# document pictures, one product per source size (2, 12 and 24 MP JPEG, 2 MP PNG), in ms per
# source megapixel (median of RODADAS requests, default 5). The floor is vipsthumbnail
# shrinking the same five files to the same sizes at Q50 without metadata, one thread
# (VIPS_CONCURRENCY=1), timed the same way. The server reads the pictures below [Caminho]
# path of the Firebird demo's home (bench/out/home-img, made here once); BUILD picks the
# build directory (default build-bench, a Release build made here); PORTA moves the server
# off 18321.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
RODADAS=${RODADAS:-5}
BUILD=${BUILD:-build-bench}
TOKEN="Token: Tok-Aurora-001"
out=$root/bench/out
mkdir -p "$out"

if [ "$BUILD" = build-bench ]; then
  scripts/setup
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build build-bench -j "$(nproc)" --target OrvServicoApl orvdemo >/dev/null
fi
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail missing (libvips-tools)" >&2; exit 1; }

porta=${PORTA:-18321}
home=$out/home-img
if [ ! -f "$home/Orv.ini" ]; then
  rm -rf "$home"
  "$BUILD"/demo/orvdemo --home "$home" --porta "$porta" >/dev/null
fi
fotos=$out/imagens
sed -i "s/^Porta=.*/Porta=$porta/" "$home/Orv.ini"
sed -i '/^LogConsumo=/d' "$home/Orv.ini"
sed -i "s|^path=.*|path=$fotos|" "$home/Orv.ini"

# A photo-like source: smoothed noise in three bands, so the JPEGs are of a camera's size.
# name, width, height, format
conjuntos=("MP02 1632 1224 jpg" "MP12 4000 3000 jpg" "MP24 6000 4000 jpg" "PNG02 1632 1224 png")
for c in "${conjuntos[@]}"; do
  read -r nome w h fmt <<< "$c"
  docs=$fotos/arquivos/documentos/produto/$nome
  [ -f "$docs/$nome(3).$fmt" ] && continue
  mkdir -p "$fotos/arquivos/imagens/produto" "$docs"
  vips gaussnoise "$out/ruido.v" "$w" "$h" --sigma 60 --mean 128
  vips gaussblur "$out/ruido.v" "$out/suave.v" 2
  vips bandjoin "$out/suave.v $out/suave.v $out/ruido.v" "$out/cor.v"
  vips cast "$out/cor.v" "$out/foto.v" uchar
  if [ "$fmt" = jpg ]; then alvo="[Q=90]"; else alvo=""; fi
  # The main picture keeps the .jpg name whatever its content, as uploads store it.
  vips copy "$out/foto.v" "$fotos/arquivos/imagens/produto/$nome.$fmt$alvo"
  [ "$fmt" = png ] && mv "$fotos/arquivos/imagens/produto/$nome.png" "$fotos/arquivos/imagens/produto/$nome.jpg"
  vips copy "$out/foto.v" "$docs/$nome.$fmt$alvo"
  for n in 1 2 3; do cp "$docs/$nome.$fmt" "$docs/$nome($n).$fmt"; done
  rm -f "$out"/ruido.v "$out"/suave.v "$out"/cor.v "$out"/foto.v
done

pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null || true' EXIT
"$BUILD"/src/OrvServicoApl --home "$home" > "$out/server-imagens.log" 2>&1 &
pid=$!
for _ in $(seq 100); do curl -s "http://127.0.0.1:$porta/TesteConexao" >/dev/null && break; sleep 0.1; done

mediana() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
printf '| source | pictures | MP each | request | per source MP | vipsthumbnail | per source MP | server / floor |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for c in "${conjuntos[@]}"; do
  read -r nome w h fmt <<< "$c"
  url="http://127.0.0.1:$porta/CarregaImagemProduto?codigo=$nome&tipo_item=P"
  resposta=$(curl -s -H "$TOKEN" "$url")
  [ "$(grep -o '"imagem":"/9j/' <<< "$resposta" | wc -l)" -eq 5 ] || { echo "$nome: expected five pictures" >&2; exit 1; }
  curl -s -o /dev/null -H "$TOKEN" "$url"
  servidor=$(for _ in $(seq "$RODADAS"); do
    curl -s -o /dev/null -w '%{time_total}\n' -H "$TOKEN" "$url"; done | mediana)
  # The same five files, the same target size, one thread.
  p=$(( (100 * w - 50000) / w )); alto=$(( h - p * h / 100 ))
  arquivos=("$fotos/arquivos/imagens/produto/$nome.jpg" "$fotos/arquivos/documentos/produto/$nome"/*)
  piso=$(for _ in $(seq "$RODADAS"); do
    rm -rf "$out/tn"; mkdir -p "$out/tn"
    inicio=$(date +%s.%N)
    VIPS_CONCURRENCY=1 vipsthumbnail -s "500x${alto}!" -o "$out/tn/%s.jpg[Q=50,strip]" "${arquivos[@]}"
    fim=$(date +%s.%N)
    echo "$fim - $inicio" | bc -l; done | mediana)
  mp=$(echo "$w * $h / 1000000" | bc -l)
  awk -v n="$nome" -v mp="$mp" -v s="$servidor" -v f="$piso" 'BEGIN {
    printf "| %s | 5 | %.1f | %.0f ms | %.2f ms | %.0f ms | %.2f ms | %.2f |\n",
      n, mp, s * 1000, s * 1000 / (5 * mp), f * 1000, f * 1000 / (5 * mp), s / f }'
done
echo "peak RSS of the server: $(awk '/VmHWM/ {print $2, $3}' /proc/$pid/status)"
