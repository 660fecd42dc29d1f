#!/bin/bash
# Checks the Windows workflow, which cannot run here: it must be valid against the workflow
# schema (and the validator must reject a broken copy, so that its pass means something), and
# everything it refers to must be what this checkout has and what its scripts make. Needs the
# windows preset built.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/suite_prologue.sh
validator=tests/ci/node_modules/.bin/action-validator
workflow=.github/workflows/windows.yml

begin_work

# The validator's schema (SchemaStore's, as the newest validator, 0.6.0, bundles it) predates
# GitHub's "attestations" permission, which the build job needs to attest its zip: the schema
# judges the workflow less that one line, and workflow_references.test.mjs holds the job's
# permissions to exactly those it needs.
grep -q '^      attestations: write$' "$workflow" || fail "$workflow no longer gives the build job the attestations permission"
grep -v '^      attestations: write$' "$workflow" >"$work/schema-known.yml"
"$validator" "$work/schema-known.yml" || fail "$workflow is not valid against the workflow schema"
sed 's/^\(  *\)runs-on:/\1runs_on:/' "$work/schema-known.yml" >"$work/broken.yml"
if "$validator" "$work/broken.yml" >/dev/null 2>&1; then
    fail "the validator takes a workflow whose jobs say runs_on"
fi
echo "$workflow is valid against the workflow schema"

LAUNCHER_DIST_DIR="$work/dist" scripts/release.sh >/dev/null
LAUNCHER_DIST_DIR="$work/dist" scripts/windows-kit.sh >/dev/null
LAUNCHER_PRODUCED_ZIPS=$(cd "$work/dist" && echo *.zip) node --test tests/ci/workflow_references.test.mjs
