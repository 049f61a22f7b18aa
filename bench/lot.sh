#!/bin/sh
# Times a batch of photos through tavrin-redresser (--sortie) against the
# same photos straightened by single runs one after another, and against
# one single-threaded process per processor (xargs -P), the best the batch
# can hope for. Prints wall and processor time, peak memory (maximum
# resident size of the largest process) and the ratios, and checks that the
# three write the same bytes.
#
#   bench/lot.sh [--photos N] [--taches N] [--photo FICHIER.jpg]
#
# --photos N   photos in the batch (default 40), copies of one 4000 x 3000
#              photo (12 megapixels)
# --taches N   the batch's --taches (default: its own, one per processor)
# --photo F    another photo instead of the one made here
#
# The photo is bench/comparer.sh's (build/comparer/photo-4000x3000.jpg) when
# it exists, else an ImageMagick plasma fractal made once under
# build/lot-bench/. Tavrin is built there (Release, without tests or
# window). The machine should be otherwise idle.
set -eu

cd "$(dirname "$0")/.."
RACINE=$(pwd)
DOSSIER="$RACINE/build/lot-bench"
PHOTOS=40
TACHES=""
PHOTO=""
while [ $# -gt 0 ]; do
  case "$1" in
    --photos) PHOTOS="$2"; shift ;;
    --taches) TACHES="--taches=$2"; shift ;;
    --photo) PHOTO="$2"; shift ;;
    *) echo "usage : bench/lot.sh [--photos N] [--taches N] [--photo FICHIER.jpg]" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$DOSSIER"

echo "Construction..."
cmake -S "$RACINE" -B "$DOSSIER/tavrin" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTAVRIN_TESTS=OFF -DTAVRIN_FENETRE=OFF -DTAVRIN_BENCH=OFF >/dev/null
cmake --build "$DOSSIER/tavrin" -j2 --target tavrin-redresser >/dev/null
REDRESSER="$DOSSIER/tavrin/tavrin-redresser"

if [ -z "$PHOTO" ]; then
  PHOTO="$RACINE/build/comparer/photo-4000x3000.jpg"
  if [ ! -s "$PHOTO" ]; then
    PHOTO="$DOSSIER/photo-4000x3000.jpg"
    [ -s "$PHOTO" ] || convert -size 4000x3000 -seed 7 plasma:fractal -blur 0x1 -quality 92 "$PHOTO"
  fi
fi
echo "Photo : $PHOTO ($(identify -format '%w x %h' "$PHOTO"), $(($(stat -c %s "$PHOTO") / 1024)) Ko), $PHOTOS fois"

# The built-in frame scaled from 640 x 480 to 4000 x 3000, as the other
# benchmarks use it.
COINS="1538,862,2975,994,2394,2312,25,1975"

ENTREES="$DOSSIER/entrees"
rm -rf "$ENTREES" "$DOSSIER"/sortie-*
mkdir -p "$ENTREES"
i=1
while [ $i -le "$PHOTOS" ]; do
  cp "$PHOTO" "$ENTREES/photo-$(printf %03d $i).jpg"
  i=$((i + 1))
done
cat "$ENTREES"/*.jpg >/dev/null  # in the page cache for every run alike

# "wall_ms cpu_ms peak_kB" of one run of the command given
chrono() {
  /usr/bin/time -f '%e %U %S %M' -o "$DOSSIER/temps.txt" "$@" >"$DOSSIER/sortie-commande.txt" 2>&1 ||
    { echo "échec : $*" >&2; cat "$DOSSIER/sortie-commande.txt" >&2; exit 1; }
  awk '{ printf "%.0f %.0f %d\n", $1 * 1000, ($2 + $3) * 1000, $4 }' "$DOSSIER/temps.txt"
}

echo "Mesures (charge : $(cut -d' ' -f1-3 /proc/loadavg))"
mkdir "$DOSSIER/sortie-suite" "$DOSSIER/sortie-processus"
suite=$(chrono sh -c 'r=$1; c=$2; s=$3; shift 3; for f; do "$r" --coins "$c" "$f" "$s/${f##*/}" || exit 1; done' \
  - "$REDRESSER" "$COINS" "$DOSSIER/sortie-suite" "$ENTREES"/*.jpg)
lot=$(chrono "$REDRESSER" --coins "$COINS" $TACHES --sortie "$DOSSIER/sortie-lot" "$ENTREES"/*.jpg)
processus=$(chrono sh -c 'r=$1; c=$2; s=$3; n=$4; shift 4
  printf "%s\n" "$@" | TAVRIN_THREADS=1 xargs -P "$n" -I{} sh -c "\"$r\" --coins $c \"\$1\" \"$s/\${1##*/}\"" - {}' \
  - "$REDRESSER" "$COINS" "$DOSSIER/sortie-processus" "$(nproc)" "$ENTREES"/*.jpg)
echo "Charge après : $(cut -d' ' -f1-3 /proc/loadavg)"

for d in lot processus; do
  for f in "$DOSSIER"/sortie-suite/*.jpg; do
    cmp -s "$f" "$DOSSIER/sortie-$d/${f##*/}" || { echo "octets différents : sortie-$d/${f##*/}" >&2; exit 1; }
  done
done
[ "$(ls "$DOSSIER/sortie-lot" | wc -l)" -eq "$PHOTOS" ] || { echo "photos manquantes dans le lot" >&2; exit 1; }

champ() { echo "$1" | cut -d' ' -f"$2"; }
rapport() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
ligne() { printf '%-44s %9s %9s %11s\n' "$1" "$2" "$3" "$4"; }
rang() { ligne "$1" "$(champ "$2" 1)" "$(champ "$2" 2)" "$(champ "$2" 3)"; }
echo
ligne "$PHOTOS photos de 12 Mpx, $(nproc) processeurs" "mur (ms)" "CPU (ms)" "pic (Ko)"
rang "Lot (--sortie${TACHES:+ $TACHES}), un processus" "$lot"
rang "Exécutions simples l'une après l'autre" "$suite"
rang "Un processus à un fil par processeur" "$processus"
echo
echo "Lot / suite d'exécutions simples : $(rapport "$(champ "$lot" 1)" "$(champ "$suite" 1)") (mur)"
echo "Lot / un processus par processeur : $(rapport "$(champ "$lot" 1)" "$(champ "$processus" 1)") (mur)"
echo "Mêmes octets dans les trois dossiers de sortie."
