#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs an outside
# C++ program against it twice (find_package, then pkg-config), a Python
# script, and the installed auction tool. Only the prefix is used: the
# programs get no path into the build tree.
#
#   run-install-test.sh BUILD_DIR LIBDIR PYTHON_DIR PYTHON [CXXFLAGS]
set -euo pipefail
build=$1 libdir=$2 pydir=$3 python=$4 cxxflags=${5:-}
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
  grep -v '^./automation/internal/MemberBinding.h$' || true)
if [[ -n "$internal" ]]; then
  echo "internal headers installed: $internal" >&2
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
c++ -std=c++20 $cxxflags "$here/consumer/main.cpp" -o "$prefix/consumer-pc" \
  $(pkg-config --cflags --libs automation) -Wl,-rpath,"$(pkg-config --variable=libdir automation)"
"$prefix/consumer-pc" "$prefix"
pkg-config --exists vendaro kestrum automation-data

echo "== python"
PYTHONPATH="$prefix/$pydir" LD_PRELOAD="${INSTALL_TEST_PYTHON_PRELOAD:-}" "$python" "$here/check_installed.py" "$prefix"

if [[ -x "$prefix/bin/auction" ]]; then
  echo "== auction"
  (cd "$prefix" && "$prefix/bin/auction" init && "$prefix/bin/auction" seed &&
    "$prefix/bin/auction" types >/dev/null)
fi
echo "installed copy works"
