#!/usr/bin/env bash
# Times the remote embedder against a loopback service that takes DELAY_MS per request: one
# request at a time against eight, from a cold cache each run, on a small generated corpus.
#   bench/remote.sh BUILD_DIR [DELAY_MS] [TOKENS]
set -euo pipefail
build=$(realpath "$1")
delay=${2:-30}
tokens=${3:-300000}
work="$build/bench-work/remote"
korvane="$build/korvane"

mkdir -p "$work"
cd "$work"
corpus="corpus-$tokens"
[ -f "$corpus/queries.yaml" ] || "$build/bench/korvane_bench_gen" "$corpus" "$tokens" 50 >/dev/null

"$build/bench/korvane_bench_embed_server" "$delay" > server.port &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s server.port ] && break; sleep 0.05; done
port=$(head -1 server.port)

for n in 1 8; do
  cat > "quilmot-$n.toml" <<TOML
chunk_size = 200
chunk_overlap = 20
max_concurrent_requests = $n
cache_dir = "cache-$n"
[embedder]
provider = "openai"
model = "bench"
base_url = "http://127.0.0.1:$port/v1"
TOML
done
chunks=$("$korvane" --config quilmot-1.toml chunks "$corpus/docs" --json | grep -m1 "\"chunks\":" | tr -dc 0-9)
echo "remote embedder: $chunks chunk texts, $delay ms per request"
simulate="simulate $corpus/docs --queries $corpus/queries.yaml"
OPENAI_API_KEY=bench hyperfine --warmup 1 --runs 5 --export-markdown results.md \
  --prepare "rm -rf cache-1" --prepare "rm -rf cache-8" \
  -n "remote simulate, 1 request at a time" "$korvane --config quilmot-1.toml $simulate" \
  -n "remote simulate, 8 requests at a time" "$korvane --config quilmot-8.toml $simulate"
