#!/usr/bin/env bash
# `make run` without a display: says that the window needs one, repacks a freshly generated demo
# archive with the console front end instead, and says where the two archives are, with their
# sizes. The folder stays, for a look at them; the next run makes it afresh.
#   demo-run.sh [BIN_DIR [FOLDER]]   (build/linux/bin, build/run-demo)
set -euo pipefail
bin=$(realpath "${1:-build/linux/bin}")
folder=$(realpath -m "${2:-build/run-demo}")

# "1 байт", "2 байта", "5 байтов", as the console front end says them.
bytes() {
  local n=$1 form=байтов
  if [ $((n % 10)) = 1 ] && [ $((n % 100)) != 11 ]; then
    form=байт
  elif [ $((n % 10)) -ge 2 ] && [ $((n % 10)) -le 4 ] &&
    { [ $((n % 100)) -lt 12 ] || [ $((n % 100)) -gt 14 ]; }; then
    form=байта
  fi
  echo "$n $form"
}

echo "Окну нужен экран, а он не задан (нет ни DISPLAY, ни WAYLAND_DISPLAY)."
echo "Поэтому демонстрационный архив пересоберёт консольная программа lodrepack-cli."
echo
rm -rf "$folder"
mkdir -p "$folder"
"$bin/lodrepack-demo" --profile demo "$folder/demo.lod" >/dev/null
echo "Демонстрационный архив: $folder/demo.lod"
(cd / && "$bin/lodrepack-cli" --yes "$folder/demo.lod")
before=$(stat -c %s "$folder/demo.lod")
after=$(stat -c %s "$folder/lod.lod")
echo
echo "Исходный архив demo.lod: $(bytes "$before")"
echo "Новый архив lod.lod:     $(bytes "$after") ($((after * 100 / before)) % от исходного)"
echo "Оба лежат в папке $folder"
