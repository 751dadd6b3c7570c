#!/usr/bin/env bash
# Builds the block-decoder fuzzer outside the regular build.
#
# The project needs std::expected, which clang 14 cannot compile from libstdc++ 12, so the
# target is compiled with g++ and its -fsanitize-coverage=trace-pc,trace-cmp instrumentation.
# libFuzzer 14 no longer consumes trace-pc itself, so coverage_counters.cpp turns each
# instrumented PC into a hit in libFuzzer's extra-counters section, and the runtime's own
# trace-pc stub is weakened so that ours is the one linked.
#
#   fuzz/build.sh                 -> build/fuzz/block_decoder_fuzzer
#   build/fuzz/block_decoder_fuzzer -max_total_time=300 build/fuzz/corpus fuzz/corpus
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/fuzz"
mkdir -p "$out/corpus"
runtime="$(ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer_no_main-x86_64.a | head -1)"
if [ ! -f "$runtime" ]; then
  echo "libFuzzer runtime not found: install libclang-rt-14-dev (scripts/install-deps.sh)" >&2
  exit 1
fi
sources=(
  "$root"/clickhouse-client/wire/{byte_source,reader}.cpp
  "$root"/clickhouse-client/columns/{value,time_zone,wide_int,type_name,column,fixed_column,string_columns,composite_columns,low_cardinality_column,variant_column,block}.cpp
  "$root"/tools/runtime/error.cpp
)
flags=(-std=c++23 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -I"$root")
objs=()
for src in "${sources[@]}"; do
  obj="$out/$(basename "${src%.cpp}").o"
  g++ "${flags[@]}" -fsanitize-coverage=trace-pc,trace-cmp -c "$src" -o "$obj"
  objs+=("$obj")
done
g++ "${flags[@]}" -c "$root/fuzz/block_decoder_fuzzer.cpp" -o "$out/block_decoder_fuzzer.o"
g++ -std=c++23 -O2 -c "$root/fuzz/coverage_counters.cpp" -o "$out/coverage_counters.o"
objcopy --weaken-symbol=__sanitizer_cov_trace_pc "$runtime" "$out/libfuzzer_runtime.a"
runtime="$out/libfuzzer_runtime.a"
# libFuzzer's main, without instrumentation of its own.
cat > "$out/main.cpp" <<'MAIN'
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv,
                                   int (*cb)(const std::uint8_t*, std::size_t));
int main(int argc, char** argv) { return LLVMFuzzerRunDriver(&argc, &argv, LLVMFuzzerTestOneInput); }
MAIN
g++ "${flags[@]}" -c "$out/main.cpp" -o "$out/main.o"
g++ "${flags[@]}" "$out/main.o" "$out/coverage_counters.o" "$out/block_decoder_fuzzer.o" "${objs[@]}" "$runtime" -lpthread \
  -o "$out/block_decoder_fuzzer"
echo "built $out/block_decoder_fuzzer"
