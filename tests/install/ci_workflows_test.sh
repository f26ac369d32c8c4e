#!/usr/bin/env bash
# The CI workflows of examples/ci/: both parse as YAML, run the readiness command README.md
# shows, restore the embedding cache and publish the JUnit file that command writes; then the
# command itself runs on examples/ with the built binary and writes its reports. Debian's
# python3 reads them: apt installs python3-yaml for it, not for another python first on PATH.
#   ci_workflows_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

command=$(/usr/bin/python3 - "$source_dir/examples/ci" <<'PY'
import shlex, sys, yaml

ci = sys.argv[1]
github = yaml.safe_load(open(f"{ci}/github-actions.yml"))
gitlab = yaml.safe_load(open(f"{ci}/gitlab-ci.yml"))

def fail(message):
    sys.exit(f"FAIL: {message}")

def readiness_line(scripts, where):
    lines = [l.strip() for s in scripts for l in s.splitlines() if l.strip().startswith("korvane readiness")]
    if len(lines) != 1:
        fail(f"{where}: {len(lines)} readiness commands")
    return lines[0]

def junit_out(line):
    words = shlex.split(line)
    return words[words.index("--junit-out") + 1]

steps = [s for job in github["jobs"].values() for s in job["steps"]]
github_line = readiness_line([s["run"] for s in steps if "run" in s], "github-actions.yml")
job = gitlab["retrieval-readiness"]
gitlab_line = readiness_line(job["before_script"] + job["script"], "gitlab-ci.yml")
if github_line != gitlab_line:
    fail(f"the workflows differ:\n{github_line}\n{gitlab_line}")
readme = open(f"{ci}/../../README.md").read()
if f"   {github_line}\n" not in readme:
    fail("README.md shows another readiness command than the workflows")

junit = junit_out(github_line)
published = [s["with"]["report_paths"] for s in steps if "junit-report" in s.get("uses", "")]
if published != [junit] or job["artifacts"]["reports"]["junit"] != junit:
    fail(f"published JUnit files {published}, {job['artifacts']['reports']['junit']} are not {junit}")
if not any(s.get("with", {}).get("path") == ".quilmot-cache" for s in steps):
    fail("github-actions.yml restores no .quilmot-cache")
if not any(".quilmot-cache/" in c["paths"] for c in job["cache"]):
    fail("gitlab-ci.yml restores no .quilmot-cache")
print(github_line)
PY
) || exit 1

# A tripped gate (status 2) still writes both reports; a usage error (also 2) writes none.
cd "$work"
set +e
PATH="$build:$PATH" DOCS="$source_dir/examples/docs" QUERIES="$source_dir/examples/queries.yaml" \
  bash -c "mkdir -p reports && $command" >stdout 2>stderr
status=$?
set -e
[ "$status" -eq 0 ] || [ "$status" -eq 2 ] || { cat stderr >&2; fail "status $status"; }
/usr/bin/python3 -c 'import json, sys, xml.etree.ElementTree as et; json.load(open(sys.argv[1])); et.parse(sys.argv[2])' \
  reports/readiness.json reports/readiness.xml || { cat stderr >&2; fail "reports not written"; }
head -c 15 reports/readiness.html | grep -q '^<!doctype html>' || fail "audit page not written"
echo "ci workflows ok (readiness exit status $status)"
