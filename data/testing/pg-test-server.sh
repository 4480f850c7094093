#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL 15 cluster for the tests.
#   pg-test-server.sh start INFO_FILE   initdb into a new temporary directory,
#                                        start a server on a Unix socket there,
#                                        write its libpq connection info to INFO_FILE
#   pg-test-server.sh stop INFO_FILE    stop that server and remove the directory
#   pg-test-server.sh halt INFO_FILE    stop that server, keeping its cluster
#   pg-test-server.sh resume INFO_FILE  start a halted server again, on the same socket
# As root, the cluster runs as the postgres user (initdb refuses root).
set -euo pipefail
action=${1:?start or stop}
info=${2:?info file}
bin=/usr/lib/postgresql/15/bin

as_owner=()
user=$(id -un)
if [[ $(id -u) -eq 0 ]]; then
  as_owner=(runuser -u postgres --)
  user=postgres
fi

case "$action" in
  start)
    if [[ -f "$info" ]]; then "$0" stop "$info" || true; fi
    if [[ ! -x "$bin/initdb" ]]; then
      echo "PostgreSQL 15 server binaries not found in $bin" >&2
      exit 1
    fi
    dir=$(mktemp -d /tmp/pgtest.XXXXXX)
    chmod 755 "$dir"
    [[ $(id -u) -eq 0 ]] && chown postgres "$dir"
    "${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U "$user" -A trust -E UTF8 --no-sync \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # One role signs in with a password, for the tests of wrong passwords.
    sed -i '1i local all data_password_check scram-sha-256' "$dir/data/pg_hba.conf"
    "$0" resume-dir "$dir"
    mkdir -p "$(dirname "$info")"
    printf 'host=%s port=5432 user=%s dbname=postgres\n# dir=%s\n' "$dir" "$user" "$dir" >"$info"
    ;;
  resume-dir)
    dir=$info
    # Durability is not under test: fsync off keeps the suite fast.
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-k $dir -c listen_addresses= -p 5432 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
      start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    ;;
  halt | resume)
    dir=$(sed -n 's/^# dir=//p' "$info")
    [[ -n "$dir" && -d "$dir/data" ]] || { echo "no server in $info" >&2; exit 1; }
    if [[ "$action" == halt ]]; then
      "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    else
      "$0" resume-dir "$dir"
    fi
    ;;
  stop)
    [[ -f "$info" ]] || exit 0
    dir=$(sed -n 's/^# dir=//p' "$info")
    rm -f "$info"
    if [[ -n "$dir" && -d "$dir" ]]; then
      "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
      rm -rf "$dir"
    fi
    ;;
  *)
    echo "usage: $0 start|stop|halt|resume INFO_FILE" >&2
    exit 2
    ;;
esac
