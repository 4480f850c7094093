#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs an outside
# C++ program against it twice (find_package, then pkg-config), a Python
# script, the installed auction tool and the installed web site. Only the
# prefix is used: the programs get no path into the build tree.
#
#   run-install-test.sh BUILD_DIR LIBDIR PYTHON_DIR PYTHON [CXXFLAGS [WEB_PYTHON]]
set -euo pipefail
build=$1 libdir=$2 pydir=$3 python=$4 cxxflags=${5:-} web_python=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d /tmp/install-test.XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" ||
  { cat "$prefix/install.log" >&2; exit 1; }
registry="$prefix/$libdir/automation/registry.txt"
grep -q "Vendaro.Auction" "$registry"
if grep -q "$(cd "$build" && pwd)" "$registry"; then
  echo "the installed registry names the build tree" >&2
  exit 1
fi

echo "== headers"
# Only public headers are installed, and together they compile with no path
# but the prefix's: none includes a header that stays behind.
include_root="$prefix/include/automation-components"
internal=$(cd "$include_root" && find . -path '*/internal/*' -name '*.h' |
  grep -v '^./automation/hosting/internal/MemberBinding.h$' || true)
if [[ -n "$internal" ]]; then
  echo "internal headers installed: $internal" >&2
  exit 1
fi
# automation/'s headers sit in its groups' folders, as in the source tree.
ungrouped=$(cd "$include_root" && find automation -maxdepth 1 -name '*.h')
if [[ -n "$ungrouped" ]]; then
  echo "headers outside automation/'s groups: $ungrouped" >&2
  exit 1
fi
(cd "$include_root" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include "\1"|') \
  >"$prefix/all-headers.cpp"
# shellcheck disable=SC2086
c++ -std=c++20 $cxxflags -fsyntax-only -I"$include_root" "$prefix/all-headers.cpp"

echo "== find_package"
cmake -S "$here/consumer" -B "$prefix/consumer-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$cxxflags" >"$prefix/consumer.log" ||
  { cat "$prefix/consumer.log" >&2; exit 1; }
cmake --build "$prefix/consumer-build" >>"$prefix/consumer.log" ||
  { cat "$prefix/consumer.log" >&2; exit 1; }
"$prefix/consumer-build/consumer" "$prefix"

echo "== pkg-config"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086
# The .pc file's own flags must be enough for the program to start.
c++ -std=c++20 $cxxflags "$here/consumer/main.cpp" -o "$prefix/consumer-pc" \
  $(pkg-config --cflags --libs automation)
env -u LD_LIBRARY_PATH "$prefix/consumer-pc" "$prefix"
# Versioned sonames: a program keeps the major version it was linked with.
for library in automation data vendaro kestrum; do
  soname=$(readelf -d "$prefix/$libdir/lib$library.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  if [[ "$soname" != "lib$library.so.1" ]]; then
    echo "lib$library.so has the soname '$soname', not lib$library.so.1" >&2
    exit 1
  fi
done
if ! readelf -d "$prefix/consumer-pc" | grep -q "libautomation.so.1"; then
  echo "the program does not name libautomation.so.1" >&2
  exit 1
fi
pkg-config --exists vendaro kestrum automation-data

echo "== python"
PYTHONPATH="$prefix/$pydir" LD_PRELOAD="${PYTHON_PRELOAD:-}" "$python" "$here/check_installed.py" "$prefix"

if [[ -x "$prefix/bin/auction" ]]; then
  echo "== auction"
  for file in share/man/man1/auction.1 share/bash-completion/completions/auction; do
    [[ -s "$prefix/$file" ]] || { echo "$file is not installed" >&2; exit 1; }
  done
  grep -q "register" "$prefix/share/man/man1/auction.1"
  (cd "$prefix" && "$prefix/bin/auction" init && "$prefix/bin/auction" seed &&
    "$prefix/bin/auction" types >/dev/null)
fi
if [[ -n "$web_python" && -f "$prefix/auction.db" ]]; then
  echo "== web"
  # Started from elsewhere, with no module path of ours: the launcher finds the
  # prefix's package and module itself.
  (cd / && exec env -u PYTHONPATH LD_PRELOAD="${PYTHON_PRELOAD:-}" \
    "$prefix/bin/auction-web" --db "$prefix/auction.db" --port 0 >"$prefix/web.out" \
    2>"$prefix/web.log") &
  web=$!
  for _ in $(seq 300); do
    grep -q "Serving the auction on" "$prefix/web.out" 2>/dev/null && break
    kill -0 "$web" 2>/dev/null || break
    sleep 0.1
  done
  url=$(sed -n 's/^Serving the auction on \(http:[^ ]*\)$/\1/p' "$prefix/web.out")
  status=0
  if [[ -z "$url" ]]; then
    echo "the installed site did not start" >&2
    status=1
  else
    "$web_python" - "$url" "$prefix" "$web" <<'CHECK' || status=1
import os, sys, urllib.request
url, prefix, pid = sys.argv[1:]
page = urllib.request.urlopen(url + "type/6", timeout=30).read().decode()
css = urllib.request.urlopen(url + "static/site.css", timeout=30).status
problems = [] if "Lamps" in page and css == 200 else ["the installed site's pages are wrong"]
with open("/proc/%s/maps" % pid) as maps:
    ours = {line.split()[-1] for line in maps if "/lib" in line and
            os.path.basename(line.split()[-1]).startswith(("libautomation.", "libvendaro."))}
root = os.path.realpath(prefix) + os.sep
problems += ["loaded from outside the prefix: " + p for p in ours
             if not os.path.realpath(p).startswith(root)]
if not ours:
    problems.append("the site loaded no automation library")
print("\n".join(problems), file=sys.stderr)
sys.exit(1 if problems else 0)
CHECK
  fi
  kill "$web" 2>/dev/null || true
  wait "$web" 2>/dev/null || true
  if [[ $status != 0 ]]; then
    cat "$prefix/web.out" "$prefix/web.log" >&2
    exit 1
  fi
fi
echo "installed copy works"
