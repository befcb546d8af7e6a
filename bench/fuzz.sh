#!/usr/bin/env bash
# Long fuzzing runs, outside CI: builds the libFuzzer targets with clang (ASan + UBSan) in
# build-fuzz and runs each for SEGUNDOS seconds (default 600) on JOBS processes (default 1),
# starting from its saved corpus. New inputs go to build-fuzz/corpus/<target> (the saved
# corpus stays as it is); a crash leaves its input in build-fuzz/achados/<target>: copy it into
# tests/fuzz/corpus/<target>/ once fixed, so the ordinary build replays it.
# Usage: bench/fuzz.sh [target...]   (default: every target)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
SEGUNDOS=${SEGUNDOS:-600}
JOBS=${JOBS:-1}
alvos=("$@")
[ ${#alvos[@]} -gt 0 ] || alvos=(requisicao corpo etiquetas configuracao sql_translate)

export CCACHE_BASEDIR=$root
cmake -S . -B build-fuzz -G Ninja -DORV_FUZZ=ON -DORV_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-2}" --target fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
falhas=0
for alvo in "${alvos[@]}"; do
  novo=build-fuzz/corpus/$alvo achados=build-fuzz/achados/$alvo
  mkdir -p "$novo" "$achados"
  dict=() paralelo=()
  [ "$JOBS" -gt 1 ] && paralelo=(-jobs="$JOBS" -workers="$JOBS")
  [ -f tests/fuzz/$alvo.dict ] && dict=(-dict=tests/fuzz/$alvo.dict)
  echo "== $alvo: ${SEGUNDOS}s"
  if ! build-fuzz/tests/fuzz/${alvo}_fuzz "$novo" tests/fuzz/corpus/$alvo "${dict[@]}" \
      -max_total_time="$SEGUNDOS" "${paralelo[@]}" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -artifact_prefix="$achados/" -print_final_stats=1 \
      >"build-fuzz/$alvo.log" 2>&1; then
    echo "   FALHA: ver build-fuzz/$alvo.log e $achados/"
    falhas=$((falhas + 1))
  fi
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|Done)" "build-fuzz/$alvo.log" || true
  tail -n 2 "build-fuzz/$alvo.log" | sed 's/^/   /'
done
exit $((falhas > 0))
