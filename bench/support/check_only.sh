#!/bin/sh
# Launcher for benchmarks that are only checked to compile (VOSTREL_BENCH_CHECK_ONLY).
#   check_only.sh compile <compiler command>: runs it (with -fsyntax-only, so it writes no
#     object) and leaves an empty object, so the next build finds it up to date. A check that
#     passed is remembered by the hash of its preprocessed source and flags (folders taken out,
#     so another clone finds it), and the same check is not run again.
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
    root=$(cd "$(dirname "$0")/../.." && pwd)
    build=$(pwd)
    stamps="${XDG_CACHE_HOME:-$HOME/.cache}/vostrel/bench-checks"
    key=""
    # The same command preprocessing only (it also writes the depfile ninja reads).
    pre=""
    skip=0
    for arg in "$@"; do
      if [ $skip = 1 ]; then pre="$pre -o -"; skip=0; continue; fi
      case "$arg" in
        -o) skip=1 ;;
        -fsyntax-only) pre="$pre -E -P" ;;
        *) pre="$pre '$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")'" ;;
      esac
    done
    if key=$( { printf '%s\n' "$@" | grep -v -x -e "$out" | sed -e "s#$build#@B#g" -e "s#$root#@R#g"
                eval "$pre" | sed -e "s#$build#@B#g" -e "s#$root#@R#g"; } | sha256sum | cut -c1-64) &&
       [ -n "$key" ] && [ -e "$stamps/$key" ]; then
      : > "$out"
      exit 0
    fi
    "$@" || exit $?
    if [ -n "$key" ] && mkdir -p "$stamps" 2>/dev/null; then : > "$stamps/$key"; fi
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
