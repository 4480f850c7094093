#!/usr/bin/env bash
# Starts or stops a pgbouncer in transaction pooling mode in front of the
# throwaway PostgreSQL server of pg-test-server.sh.
#   pgbouncer-test.sh start INFO_FILE PG_INFO_FILE   listen on a Unix socket in a
#                                    new temporary directory, pass connections
#                                    on to the server PG_INFO_FILE names, and
#                                    write the libpq connection info to INFO_FILE
#   pgbouncer-test.sh stop INFO_FILE  stop it and remove the directory
# Without pgbouncer installed, without the server, or when pgbouncer does not
# come up, start writes no INFO_FILE and still succeeds, so that only the
# tests that need pgbouncer skip (or fail under CI), not every server test.
# As root, pgbouncer runs as the postgres user (it refuses to run as root).
set -euo pipefail
action=${1:?start or stop}
info=${2:?info file}
port=6432

case "$action" in
  start)
    pg_info=${3:?server info file}
    if [[ -f "$info" ]]; then "$0" stop "$info" || true; fi
    bouncer=$(command -v pgbouncer || true)
    [[ -z "$bouncer" && -x /usr/sbin/pgbouncer ]] && bouncer=/usr/sbin/pgbouncer
    if [[ -z "$bouncer" ]]; then
      echo "pgbouncer is not installed: the tests through it will skip" >&2
      exit 0
    fi
    if [[ ! -f "$pg_info" ]]; then
      echo "no PostgreSQL test server ($pg_info): pgbouncer not started" >&2
      exit 0
    fi
    pg_host=$(sed -n 's/.*host=\([^ ]*\).*/\1/p' "$pg_info" | head -1)
    pg_port=$(sed -n 's/.*port=\([^ ]*\).*/\1/p' "$pg_info" | head -1)
    pg_user=$(sed -n 's/.*user=\([^ ]*\).*/\1/p' "$pg_info" | head -1)
    dir=$(mktemp -d /tmp/pgbouncertest.XXXXXX)
    chmod 755 "$dir"
    as_owner=()
    if [[ $(id -u) -eq 0 ]]; then
      chown postgres "$dir"
      as_owner=(-u postgres)
    fi
    printf '"%s" ""\n' "$pg_user" >"$dir/users.txt"
    # A small server pool, so that clients share server connections.
    cat >"$dir/pgbouncer.ini" <<EOF
[databases]
* = host=$pg_host port=$pg_port
[pgbouncer]
unix_socket_dir = $dir
listen_port = $port
auth_type = trust
auth_file = $dir/users.txt
pool_mode = transaction
default_pool_size = 2
max_client_conn = 200
logfile = $dir/pgbouncer.log
pidfile = $dir/pgbouncer.pid
EOF
    "$bouncer" -d "${as_owner[@]}" "$dir/pgbouncer.ini" >"$dir/start.log" 2>&1 || {
      cat "$dir/start.log" "$dir/pgbouncer.log" >&2 2>/dev/null
      rm -rf "$dir"
      exit 0
    }
    for ((i = 0; i < 100; ++i)); do
      [[ -S "$dir/.s.PGSQL.$port" ]] && break
      sleep 0.05
    done
    if [[ ! -S "$dir/.s.PGSQL.$port" ]]; then
      cat "$dir/pgbouncer.log" >&2 2>/dev/null || true
      "$0" stop-dir "$dir"
      exit 0
    fi
    mkdir -p "$(dirname "$info")"
    printf 'host=%s port=%s user=%s dbname=postgres\n# dir=%s\n' "$dir" "$port" "$pg_user" \
      "$dir" >"$info"
    ;;
  stop)
    [[ -f "$info" ]] || exit 0
    dir=$(sed -n 's/^# dir=//p' "$info")
    rm -f "$info"
    [[ -n "$dir" ]] && "$0" stop-dir "$dir"
    ;;
  stop-dir)
    dir=$info
    [[ -d "$dir" ]] || exit 0
    if [[ -f "$dir/pgbouncer.pid" ]]; then
      pid=$(cat "$dir/pgbouncer.pid")
      kill "$pid" 2>/dev/null || true
      for ((i = 0; i < 100; ++i)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start INFO_FILE PG_INFO_FILE | stop INFO_FILE" >&2
    exit 2
    ;;
esac
