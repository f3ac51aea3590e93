#!/usr/bin/env bash
# `make run` without a display: repacks a freshly generated demo archive with the console front
# end and shows the sizes before and after.
set -euo pipefail
bin=$(realpath "${1:-build/linux/bin}")
folder=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-demo.XXXXXX")
trap 'rm -rf "$folder"' EXIT
"$bin/lodrepack-demo" --profile demo "$folder/demo.lod"
(cd / && "$bin/lodrepack-cli" --yes "$folder/demo.lod")
before=$(stat -c %s "$folder/demo.lod")
after=$(stat -c %s "$folder/lod.lod")
echo
echo "demo.lod: $before bytes"
echo "lod.lod:  $after bytes ($(( after * 100 / before ))% of the original)"
echo "Folder after the run: $(cd "$folder" && ls | tr '\n' ' ')"
