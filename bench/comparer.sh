#!/bin/sh
# Times tavrin-redresser end to end on a 4000 x 3000 JPEG photo, in one run,
# against:
#  - the floor: the same file decoded and encoded again with libjpeg-turbo
#    (floating-point DCT both ways, quality 90), nothing in between;
#  - OpenCV's road, when libopencv-dev is there: imread, warpPerspective
#    (bicubic), imwrite at quality 90;
# and the straightening pass alone (Google Benchmark) against OpenCV's warp
# alone, on 1 and 2 threads. Prints each median and the ratios.
#
#   bench/comparer.sh [--installer] [--fois N] [--photo FICHIER.jpg]
#
# --installer  installs with apt-get what the comparison needs and lacks
#              (libopencv-dev, libjpeg-turbo-progs, imagemagick, pkg-config,
#              time)
# --fois N     runs of each command (median quoted; default 7), after one
#              run not counted
# --photo F    another 4000 x 3000 JPEG instead of the one made here
#
# The photo is made once under build/comparer/ from a wallpaper of the Debian
# package ukui-wallpapers (downloaded with apt-get download, not installed),
# scaled to 4000 x 3000 with ImageMagick; without that package, from an
# ImageMagick plasma fractal. Tavrin is built there too (Release, without
# tests or window). The machine should be otherwise idle: other work on the
# same cores shows in every figure.
set -eu

cd "$(dirname "$0")/.."
RACINE=$(pwd)
DOSSIER="$RACINE/build/comparer"
FOIS=7
INSTALLER=0
PHOTO=""
while [ $# -gt 0 ]; do
  case "$1" in
    --installer) INSTALLER=1 ;;
    --fois) FOIS="$2"; shift ;;
    --photo) PHOTO="$2"; shift ;;
    *) echo "usage : bench/comparer.sh [--installer] [--fois N] [--photo FICHIER.jpg]" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$DOSSIER"

if [ "$INSTALLER" = 1 ]; then
  "$RACINE/scripts/installer-dependances"
  manquants=""
  for p in libopencv-dev libjpeg-turbo-progs imagemagick pkg-config time; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants="$manquants $p"
  done
  if [ -n "$manquants" ]; then
    if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
    echo "Installation de :$manquants"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $manquants
  fi
fi

# ---- Tavrin, the floor and OpenCV's program ---------------------------------
echo "Construction..."
cmake -S "$RACINE" -B "$DOSSIER/tavrin" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTAVRIN_TESTS=OFF -DTAVRIN_FENETRE=OFF >/dev/null
cmake --build "$DOSSIER/tavrin" -j2 --target tavrin-redresser bench_redressement >/dev/null
REDRESSER="$DOSSIER/tavrin/tavrin-redresser"
cc -O2 -o "$DOSSIER/plancher" "$RACINE/bench/comparer/plancher.c" -ljpeg
OPENCV=""
if pkg-config --exists opencv4 2>/dev/null; then
  c++ -O2 -std=c++17 -o "$DOSSIER/opencv_redresser" "$RACINE/bench/comparer/opencv_redresser.cpp" \
    $(pkg-config --cflags --libs opencv4)
  OPENCV="$DOSSIER/opencv_redresser"
else
  echo "OpenCV absent (libopencv-dev) : pas de comparaison avec OpenCV (bench/comparer.sh --installer)"
fi

# ---- The photo ----------------------------------------------------------------
if [ -z "$PHOTO" ]; then
  PHOTO="$DOSSIER/photo-4000x3000.jpg"
  if [ ! -s "$PHOTO" ]; then
    source_photo=""
    if (cd "$DOSSIER" && apt-get download ukui-wallpapers >/dev/null 2>&1); then
      dpkg-deb -x "$DOSSIER"/ukui-wallpapers_*.deb "$DOSSIER/ukui"
      source_photo="$DOSSIER/ukui/usr/share/backgrounds/rhythm.jpg"
    fi
    if [ -n "$source_photo" ] && [ -s "$source_photo" ]; then
      convert "$source_photo" -resize '4000x3000!' -quality 92 "$PHOTO"
    else
      echo "ukui-wallpapers introuvable : photo faite d'une fractale ImageMagick"
      convert -size 4000x3000 -seed 7 plasma:fractal -blur 0x1 -quality 92 "$PHOTO"
    fi
  fi
fi
echo "Photo : $PHOTO ($(identify -format '%w x %h' "$PHOTO"), $(($(stat -c %s "$PHOTO") / 1024)) Ko)"

# The built-in frame scaled from 640 x 480 to 4000 x 3000 (x 6.25, rounded
# to the even whole pixel on a tie), as the benchmarks use it.
COINS="1538,862,2975,994,2394,2312,25,1975"

# ---- Timing -------------------------------------------------------------------
# Each figure is quoted twice: wall time, and processor time (user + system,
# all threads), which other work on the machine disturbs less.
SORTIE="$DOSSIER/sortie.jpg"

# median of the numbers of column $1 on standard input
mediane() { awk -v c="$1" '{ print $c }' | sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# "wall cpu" in ms of one run of the command given
chrono() {
  /usr/bin/time -f '%e %U %S' -o "$DOSSIER/temps.txt" "$@" >"$DOSSIER/sortie-commande.txt" 2>&1 ||
    { echo "échec : $*" >&2; cat "$DOSSIER/sortie-commande.txt" >&2; exit 1; }
  awk '{ printf "%.0f %.0f\n", $1 * 1000, ($2 + $3) * 1000 }' "$DOSSIER/temps.txt"
}

# "wall cpu" medians of FOIS runs after one not counted
mesurer() {
  chrono "$@" >/dev/null
  i=0
  while [ $i -lt "$FOIS" ]; do chrono "$@"; i=$((i + 1)); done >"$DOSSIER/mesures.txt"
  echo "$(mediane 1 <"$DOSSIER/mesures.txt") $(mediane 2 <"$DOSSIER/mesures.txt")"
}

# "wall cpu" medians of OpenCV's warp alone, as its program prints them
warp_seul() {
  i=0
  while [ $i -lt "$FOIS" ]; do "$OPENCV" "$1" "$COINS" "$PHOTO" "$SORTIE"; i=$((i + 1)); done >"$DOSSIER/mesures.txt"
  echo "$(mediane 1 <"$DOSSIER/mesures.txt") $(mediane 2 <"$DOSSIER/mesures.txt")"
}

# "wall cpu" medians of the fast pass alone on 4000 x 3000 (Google Benchmark)
passe_seule() {
  "$DOSSIER/tavrin/bench_redressement" --benchmark_filter="BM_boucle_defaut_rapide/4000/3000/$1/" \
    --benchmark_repetitions="$FOIS" --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"/ { printf "%.0f %.0f\n", $3, $4 }'
}

echo "Mesures ($FOIS fois chacune, médiane ; charge : $(cut -d' ' -f1-3 /proc/loadavg))"
plancher=$(mesurer "$DOSSIER/plancher" "$PHOTO" "$SORTIE")
for fils in 1 2; do
  eval "tavrin_$fils=\"\$(TAVRIN_THREADS=$fils mesurer \"\$REDRESSER\" --coins \"\$COINS\" \"\$PHOTO\" \"\$SORTIE\")\""
  eval "passe_$fils=\"\$(passe_seule $fils)\""
  if [ -n "$OPENCV" ]; then
    eval "opencv_$fils=\"\$(mesurer \"\$OPENCV\" $fils \"\$COINS\" \"\$PHOTO\" \"\$SORTIE\")\""
    eval "warp_$fils=\"\$(warp_seul $fils)\""
  fi
done
echo "Charge après : $(cut -d' ' -f1-3 /proc/loadavg)"

# column 1 (wall) or 2 (cpu) of a "wall cpu" pair
mur() { echo "$1" | cut -d' ' -f1; }
cpu() { echo "$1" | cut -d' ' -f2; }
rapport() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
ligne() { printf '%-34s %9s %9s   %9s %9s\n' "$1" "$2" "$3" "$4" "$5"; }
# a row of the table: label and the two "wall cpu" pairs for 1 and 2 threads
rang() { ligne "$1" "$(mur "$2")" "$(cpu "$2")" "$(mur "$3")" "$(cpu "$3")"; }
rang_rapport() {
  ligne "$1" "$(rapport "$(mur "$2")" "$(mur "$3")")" "$(rapport "$(cpu "$2")" "$(cpu "$3")")" \
    "$(rapport "$(mur "$4")" "$(mur "$5")")" "$(rapport "$(cpu "$4")" "$(cpu "$5")")"
}
echo
ligne "" "1 fil" "" "2 fils" ""
ligne "(ms)" "mur" "CPU" "mur" "CPU"
rang "Tavrin, bout à bout" "$tavrin_1" "$tavrin_2"
rang "Tavrin, passe seule" "$passe_1" "$passe_2"
rang "Plancher (décodage + encodage)" "$plancher" "$plancher"
if [ -n "$OPENCV" ]; then
  rang "OpenCV, bout à bout" "$opencv_1" "$opencv_2"
  rang "OpenCV, warpPerspective seul" "$warp_1" "$warp_2"
fi
rang_rapport "Tavrin / plancher" "$tavrin_1" "$plancher" "$tavrin_2" "$plancher"
if [ -n "$OPENCV" ]; then
  rang_rapport "Tavrin / OpenCV, bout à bout" "$tavrin_1" "$opencv_1" "$tavrin_2" "$opencv_2"
  rang_rapport "Passe Tavrin / warp OpenCV" "$passe_1" "$warp_1" "$passe_2" "$warp_2"
fi
