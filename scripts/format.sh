#!/usr/bin/env bash
# Formats the C++ sources with clang-format and the repository's .clang-format.
#
#   scripts/format.sh          reformat every C++ file in place and switch the check on
#   scripts/format.sh --check  fail when a file differs from its formatted form (scripts/test.sh)
#
# The check holds once the tree has been formatted in one go: until scripts/format-enforced
# exists (the plain run writes it), --check only says that it is not enforced yet.
set -euo pipefail
cd "$(dirname "$0")/.."

marker=scripts/format-enforced
formatter=$(command -v clang-format-14 || command -v clang-format || true)

sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.cpp' '*.hpp' '*.h' ':!:third_party/*'
  else
    find . \( -name build -o -name node_modules -o -name third_party -o -name '.*' ! -name . \) -prune -o \
      \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -type f -print0
  fi
}

if [ -z "$formatter" ]; then
  if [ "${1:-}" = --check ] && [ ! -f "$marker" ]; then
    echo "format: not enforced yet, and clang-format is not installed"
    exit 0
  fi
  echo "format: clang-format not found (scripts/install-deps.sh test installs it)" >&2
  exit 1
fi

case "${1:-}" in
  --check)
    if [ ! -f "$marker" ]; then
      echo "format: not enforced yet (bash scripts/format.sh formats the tree and switches the check on)"
      exit 0
    fi
    if ! sources | xargs -0 -r "$formatter" --dry-run -Werror; then
      echo "format: the files above differ from their clang-format form: run bash scripts/format.sh" >&2
      exit 1
    fi
    echo "format: every C++ file is formatted"
    ;;
  "")
    sources | xargs -0 -r "$formatter" -i
    printf '%s\n' "The C++ sources are clang-formatted; scripts/test.sh checks that they stay so." >"$marker"
    echo "format: formatted with $("$formatter" --version); the check is on ($marker)"
    ;;
  *)
    echo "usage: scripts/format.sh [--check]" >&2
    exit 2
    ;;
esac
