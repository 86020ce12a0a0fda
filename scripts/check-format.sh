#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from .clang-format (Debian's
# clang-format 14, the one the tree was formatted with): formatting noise then
# never hides a change in a review.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard \
    '*.cpp' '*.hpp' '*.h' '*.cc')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print)
fi
if ! clang-format-14 --dry-run --Werror "${files[@]}"; then
  echo "These files differ from .clang-format; run:" >&2
  echo "  git ls-files '*.cpp' '*.hpp' '*.h' '*.cc' | xargs clang-format-14 -i" >&2
  exit 1
fi
echo "formatting: ${#files[@]} files follow .clang-format"
