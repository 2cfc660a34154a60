#!/usr/bin/env bash
# Starts nginx on a free loopback port serving ROOT: the update server of the demo, the benchmarks and
# the tests. Prints "PORT PID"; the caller stops it with kill PID. RATE, when given, limits each
# connection (nginx's limit_rate, e.g. 3m).
#   serve.sh ROOT WORK_FOLDER [RATE]
# With DUSKHARBOR_ACCESS_LOG=1 every request is logged to WORK_FOLDER/access.log, ending in its status,
# $body_bytes_sent and $bytes_sent (what the operator pays for). With DUSKHARBOR_TLS="CERT KEY" it
# serves https with that certificate, and "/to-plain/<name>" redirects to plain http. With
# DUSKHARBOR_SEND_BUFFER=BYTES each connection's socket send buffer is that size rather than the kernel's
# own, which grows to megabytes.
set -euo pipefail
ROOT=$(readlink -f "$1")
WORK=$(mkdir -p "$2" && readlink -f "$2")
RATE=${3:-0}
ACCESS_LOG="access_log off;"
TLS=""
SEND_BUFFER=""
[ -n "${DUSKHARBOR_SEND_BUFFER:-}" ] && SEND_BUFFER=" sndbuf=$DUSKHARBOR_SEND_BUFFER"
if [ -n "${DUSKHARBOR_TLS:-}" ]; then
  read -r CERT KEY <<<"$DUSKHARBOR_TLS"
  TLS=" ssl;
    location /to-plain/ { return 302 http://127.0.0.1:1/; }
    ssl_certificate $CERT;
    ssl_certificate_key $KEY"
fi
[ "${DUSKHARBOR_ACCESS_LOG:-}" = 1 ] && ACCESS_LOG="access_log $WORK/access.log sent;"

# One process in the foreground of its own, writing nothing outside WORK: no privileges are dropped.
write_conf() {
  cat > "$WORK/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/error.log error;
events { worker_connections 256; }
http {
  log_format sent '\$request_uri \$status \$body_bytes_sent \$bytes_sent';
  $ACCESS_LOG
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  types { }
  default_type application/octet-stream;
  client_body_temp_path $WORK/body;
  proxy_temp_path $WORK/proxy;
  fastcgi_temp_path $WORK/fastcgi;
  uwsgi_temp_path $WORK/uwsgi;
  scgi_temp_path $WORK/scgi;
  server {
    listen 127.0.0.1:$1$SEND_BUFFER$TLS;
    root $ROOT;
    limit_rate $RATE;
  }
}
CONF
}

# A free port is chosen, then nginx binds it; another program may take it in between, so a few tries.
for _attempt in 1 2 3 4 5; do
  PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  write_conf "$PORT"
  /usr/sbin/nginx -p "$WORK/" -e "$WORK/error.log" -c "$WORK/nginx.conf" </dev/null >/dev/null 2>&1 &
  PID=$!
  for _ in $(seq 200); do
    (echo >"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && { echo "$PORT $PID"; exit 0; }
    [ -n "$(jobs -rp)" ] || break  # nginx gave up (the port was taken)
    sleep 0.05
  done
  kill "$PID" 2>/dev/null || true
done
echo "serve.sh: nginx did not start: $(cat "$WORK/error.log" 2>/dev/null)" >&2
exit 1
