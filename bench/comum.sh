# Sourced by the benchmarks after their own settings: the repository root as the working
# folder, bench/out, the demo's token, and the server's build: BUILD names a build folder to use
# as it is; without it the Release build in build-bench is brought up to date with the targets
# in ALVOS_BUILD (default: the server and the demo generator). PostgreSQL is started unless SEM_PG=1.
cd "$(dirname "${BASH_SOURCE[1]}")/.."
root=$(pwd)
TOKEN="Token: Tok-Aurora-001"
out=$root/bench/out
mkdir -p "$out"

bin=${BUILD:-build-bench}
if [ -z "${BUILD:-}" ]; then
  scripts/setup
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  # shellcheck disable=SC2086
  cmake --build build-bench -j "$(nproc)" --target ${ALVOS_BUILD:-OrvServicoApl orvdemo} >/dev/null
fi
[ "${SEM_PG:-0}" = 1 ] || eval "$(scripts/pg start)"
