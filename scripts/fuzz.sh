#!/usr/bin/env bash
# Runs every libFuzzer target for SECONDS each (default 600) from its committed corpus, then
# merges what the run found into fuzz/corpus/<target>/: only inputs that reach code the corpus
# did not reach are added (libFuzzer's -merge=1), so the corpus stays small. A crash, leak or
# timeout stops the script; the input is left in build-fuzz/artifacts/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVREL_BUILD_FUZZ=ON -DTAVREL_BUILD_UI=OFF -DTAVREL_BUILD_TESTS=OFF -DTAVREL_BUILD_BENCH=OFF \
  -DTAVREL_WERROR=ON -DTAVREL_SANITIZE=address,undefined >/dev/null
ninja -C build-fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in build-fuzz/fuzz/*_fuzz; do targets+=("$(basename "$t")"); done
fi
mkdir -p build-fuzz/artifacts
for name in "${targets[@]}"; do
  corpus="fuzz/corpus/$name"
  mkdir -p "$corpus"
  found=$(mktemp -d)
  echo "-- $name: ${seconds} s"
  # The importers' and archives' faults need inputs past libFuzzer's default 4096 bytes.
  case "$name" in
    archive_members_fuzz|cdcat_import_fuzz|csv_import_fuzz) max_len=65536 ;;
    *) max_len=0 ;;
  esac
  "build-fuzz/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" "$found" "$corpus" 2>&1 |
    grep -E '^#[0-9]+ +DONE|stat::|ERROR|SUMMARY|Test unit written' || true
  if [ "${PIPESTATUS[0]}" -ne 0 ]; then
    echo "$name: the fuzzer found a fault; see build-fuzz/artifacts/" >&2
    rm -rf "$found"
    exit 1
  fi
  before=$(ls "$corpus" | wc -l)
  "build-fuzz/fuzz/$name" -merge=1 -rss_limit_mb=2048 -timeout=10 "$corpus" "$found" >/dev/null 2>&1
  echo "   corpus: $before -> $(ls "$corpus" | wc -l) files"
  rm -rf "$found"
done
