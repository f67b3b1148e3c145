#!/bin/sh
# Launcher for benchmarks that are only checked to compile (VOSTREL_BENCH_CHECK_ONLY).
#   check_only.sh compile <compiler command>: runs it (with -fsyntax-only, so it writes no
#     object) and leaves an empty object, so the next build finds it up to date.
#   check_only.sh link <link command>: writes, instead of the program, one that says how to
#     build the real one.
mode=$1
shift
out=""
prev=""
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out=$arg; fi
  prev=$arg
done
if [ -z "$out" ]; then
  echo "check_only.sh: no -o in the command" >&2
  exit 1
fi
case "$mode" in
  compile)
    "$@" || exit $?
    : > "$out"
    ;;
  link)
    printf '#!/bin/sh\necho "built as a compile check only: configure with -DVOSTREL_BENCH_CHECK_ONLY=OFF to run it" >&2\nexit 1\n' > "$out"
    chmod +x "$out"
    ;;
  *)
    echo "check_only.sh: unknown mode $mode" >&2
    exit 1
    ;;
esac
