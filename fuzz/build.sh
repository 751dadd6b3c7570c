#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: ASan, UBSan and coverage tracing) and, given a
# target and seconds, runs it on its corpus.
#
#   fuzz/build.sh                               -> build/fuzz/fuzz/<target>
#   fuzz/build.sh rule_group_fuzzer 600         -> builds, then fuzzes for 10 minutes
#
# Targets: block_decoder_fuzzer (Native blocks; seeds in fuzz/corpus, found faults in
# fuzz/regressions), request_binding_fuzzer, rule_group_fuzzer and config_fuzzer (every plugin
# request record; aggregate rule groups to SQL; configuration files of every format; seeds and
# found faults in fuzz/<request-binding|rule-group|config>/).
# The unit tests replay every stored input.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
targets=(block_decoder_fuzzer request_binding_fuzzer rule_group_fuzzer config_fuzzer)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"
if [ $# -ge 1 ]; then
  target=$1 seconds=${2:-600}
  corpus="build/fuzz/corpus/$target"
  mkdir -p "$corpus" "build/fuzz/crashes/$target"
  case "$target" in
    block_decoder_fuzzer) seeds=(fuzz/corpus fuzz/regressions) dict=(-dict=fuzz/native.dict) ;;
    request_binding_fuzzer) seeds=(fuzz/request-binding/seeds fuzz/request-binding/regressions) dict=(-dict=fuzz/json.dict) ;;
    rule_group_fuzzer) seeds=(fuzz/rule-group/seeds fuzz/rule-group/regressions) dict=(-dict=fuzz/json.dict) ;;
    config_fuzzer) seeds=(fuzz/config/seeds fuzz/config/regressions) dict=() ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
  esac
  existing=()
  for d in "${seeds[@]}"; do [ -d "$d" ] && existing+=("$d"); done
  "build/fuzz/fuzz/$target" -max_total_time="$seconds" -artifact_prefix="build/fuzz/crashes/$target/" \
    "${dict[@]}" "$corpus" "${existing[@]}"
fi
