# Sourced by the HTTP benchmarks: waits until a health check answers on 127.0.0.1:<port>.
wait_port() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/api/health-check" && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  return 1
}
