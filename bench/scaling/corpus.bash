# Shared by the corpus cases: a generated corpus (docs/, queries.yaml) under DIR/input, made
# once per size and query count and linked into every case that uses it.
generate_corpus() {
  local dir=$1 tokens=$2 queries=$3
  local made="$dir/../corpora/$tokens-$queries"
  if [ ! -f "$made/queries.yaml" ]; then
    rm -rf "$made"
    "$KORVANE_BENCH_GEN" "$made" "$tokens" "$queries" >/dev/null
  fi
  rm -rf "$dir/input"
  cp -al "$made" "$dir/input"
}

# Runs korvane with the cache under DIR/out (emptied before every run: a cold cache), accepting
# the exit statuses of findings and gates (1 and 3) as well as success.
run_korvane() {
  local dir=$1
  shift
  local status=0
  "$KORVANE" --cache-dir "$dir/out/cache" "$@" || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 1 ] || [ "$status" -eq 3 ]
}

# The text of the first query of DIR/input/queries.yaml.
first_query() {
  sed -n 's/^    query: "\(.*\)"$/\1/p' "$1/input/queries.yaml" | head -n 1
}
