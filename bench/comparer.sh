#!/bin/sh
# Times tavrin-redresser end to end, with its peak memory, on photos of 0.3,
# 3, 12 and 100 megapixels, for every straightening method, in one run
# against:
#  - the floor: the same file decoded and encoded again with libjpeg-turbo
#    (floating-point DCT both ways, quality 90, the raster on huge pages),
#    nothing in between;
#  - OpenCV's road, when libopencv-dev is there: imread, warpPerspective
#    (bicubic), imwrite at quality 90;
# and, on 12 megapixels, the default method's straightening pass alone
# (Google Benchmark) against OpenCV's warp alone. Every command runs on 1 and
# 2 threads. Prints the medians (wall and processor time, peak resident
# size), the bytes a pixel and the ratios to the floor and to OpenCV.
#
#   bench/comparer.sh [--installer] [--fois N] [--tailles "0.3 3 12 100"]
#                     [--methodes "0 1 2 3 4"] [--photo FICHIER.jpg]
#
# --installer  installs with apt-get what the comparison needs and lacks
#              (libopencv-dev, libjpeg-turbo-progs, imagemagick, pkg-config,
#              time)
# --fois N     runs of each command (median quoted; default 5), after one
#              run not counted
# --tailles L  sizes in megapixels among 0.3 (640 x 480), 3 (2000 x 1500),
#              12 (4000 x 3000), 100 (11520 x 8640); default all four
# --methodes L methods of tavrin-redresser to time (default 0 1 2 3 4)
# --photo F    the picture the photos are scaled from, instead of the one
#              made here
#
# The photos are made once under build/comparer/ from a wallpaper of the
# Debian package ukui-wallpapers (downloaded with apt-get download, not
# installed), scaled with ImageMagick to each size (quality 92, metadata
# stripped: the wallpaper carries a 7 MB block that would only time exiv2's
# reading of it); without that
# package, from an ImageMagick plasma fractal. Tavrin is built there too
# (Release, without tests or window). The machine should be otherwise idle:
# other work on the same cores shows in every figure (processor time and
# memory less than wall time).
set -eu

cd "$(dirname "$0")/.."
RACINE=$(pwd)
DOSSIER="$RACINE/build/comparer"
FOIS=5
INSTALLER=0
PHOTO=""
TAILLES="0.3 3 12 100"
METHODES="0 1 2 3 4"
usage() {
  echo "usage : bench/comparer.sh [--installer] [--fois N] [--tailles \"0.3 3 12 100\"] [--methodes \"0 1 2 3 4\"] [--photo FICHIER.jpg]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --installer) INSTALLER=1 ;;
    --fois) FOIS="$2"; shift ;;
    --tailles) TAILLES="$2"; shift ;;
    --methodes) METHODES="$2"; shift ;;
    --photo) PHOTO="$2"; shift ;;
    *) usage ;;
  esac
  shift
done
for t in $TAILLES; do
  case "$t" in 0.3|3|12|100) ;; *) echo "taille inconnue : $t (0.3, 3, 12 ou 100)" >&2; usage ;; esac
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

# ---- The photos ---------------------------------------------------------------
ORIGINE="$PHOTO"
if [ -z "$ORIGINE" ]; then
  ORIGINE="$DOSSIER/origine.jpg"
  if [ ! -s "$ORIGINE" ]; then
    if (cd "$DOSSIER" && apt-get download ukui-wallpapers >/dev/null 2>&1); then
      dpkg-deb -x "$DOSSIER"/ukui-wallpapers_*.deb "$DOSSIER/ukui"
      cp "$DOSSIER/ukui/usr/share/backgrounds/rhythm.jpg" "$ORIGINE"
    else
      echo "ukui-wallpapers introuvable : photos faites d'une fractale ImageMagick"
      convert -size 4000x3000 -seed 7 plasma:fractal -blur 0x1 -quality 92 "$ORIGINE"
    fi
  fi
fi

# width and height of a size in megapixels
dimensions() {
  case "$1" in
    0.3) echo "640 480" ;;
    3) echo "2000 1500" ;;
    12) echo "4000 3000" ;;
    100) echo "11520 8640" ;;
  esac
}

# The built-in frame of 640 x 480 scaled to W x H (halves rounded to even,
# as the benchmarks do): 1538,862,2975,994,2394,2312,25,1975 on 4000 x 3000.
coins_pour() {
  awk -v w="$1" -v h="$2" 'function r(x) { f = int(x); d = x - f; if (d > 0.5 || (d == 0.5 && f % 2)) f++; return f }
    BEGIN { split("246 138 476 159 383 370 4 316", c, " ");
      for (k = 1; k <= 8; k += 2) printf "%s%d,%d", (k > 1 ? "," : ""), r(c[k] * w / 640), r(c[k + 1] * h / 480) }'
}

# ---- Timing -------------------------------------------------------------------
SORTIE="$DOSSIER/sortie.jpg"

# median of the numbers of column $1 on standard input
mediane() { awk -v c="$1" '{ print $c }' | sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# "wall cpu rss" (ms, ms, MiB) of one run of the command given: the wall
# time from the clock in nanoseconds (time(1) counts hundredths of a
# second), the processor time (in hundredths) and the peak resident size
# from time(1)
chrono() {
  debut=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "$DOSSIER/temps.txt" "$@" >"$DOSSIER/sortie-commande.txt" 2>&1 ||
    { echo "échec : $*" >&2; cat "$DOSSIER/sortie-commande.txt" >&2; exit 1; }
  fin=$(date +%s%N)
  awk -v ns=$((fin - debut)) '{ printf "%.0f %.0f %.1f\n", ns / 1e6, ($1 + $2) * 1000, $3 / 1024 }' "$DOSSIER/temps.txt"
}

# "wall cpu rss" medians of FOIS runs after one not counted
mesurer() {
  chrono "$@" >/dev/null
  i=0
  while [ $i -lt "$FOIS" ]; do chrono "$@"; i=$((i + 1)); done >"$DOSSIER/mesures.txt"
  echo "$(mediane 1 <"$DOSSIER/mesures.txt") $(mediane 2 <"$DOSSIER/mesures.txt") $(mediane 3 <"$DOSSIER/mesures.txt")"
}

# "wall cpu" medians of OpenCV's warp alone, as its program prints them
warp_seul() {
  i=0
  while [ $i -lt "$FOIS" ]; do "$OPENCV" "$1" "$2" "$3" "$SORTIE"; i=$((i + 1)); done >"$DOSSIER/mesures.txt"
  echo "$(mediane 1 <"$DOSSIER/mesures.txt") $(mediane 2 <"$DOSSIER/mesures.txt") -"
}

# "wall cpu" medians of the default method's fast pass alone on 4000 x 3000
# (Google Benchmark)
passe_seule() {
  "$DOSSIER/tavrin/bench_redressement" --benchmark_filter="BM_boucle_defaut_rapide/4000/3000/$1/" \
    --benchmark_repetitions="$FOIS" --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"/ { m = sprintf("%.0f %.0f -", $3, $4) } /^"BM_/ && !/_(mean|median|stddev|cv)"/ { u = sprintf("%.0f %.0f -", $3, $4) }
      END { print (m != "" ? m : u) }'
}

# field $2 (1 wall, 2 cpu, 3 rss) of a "wall cpu rss" triple $1
champ() { echo "$1" | cut -d' ' -f"$2"; }
rapport() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b != "-" && b > 0) printf "%.2f", a / b; else printf "-" }'; }
ligne() {
  printf '%-22s %7s %7s %7s  %7s %7s %7s  %8s %8s %8s %8s %6s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$8" "$9" "${10}" "${11}" "${12}"
}
# A row: label, the triples for 1 and 2 threads, then the ratios of the
# 2-thread figures: wall to the floor, wall to OpenCV's 2-thread wall, peak
# memory to the floor's, wall to the default method's, and bytes a pixel.
rang() {
  libelle="$1"; un="$2"; deux="$3"; pixels="$4"; ref="$5"
  octets=$(awk -v m="$(champ "$deux" 3)" -v p="$pixels" 'BEGIN { if (m != "-") printf "%.1f", m * 1048576 / p; else printf "-" }')
  ligne "$libelle" "$(champ "$un" 1)" "$(champ "$un" 2)" "$(champ "$un" 3)" \
    "$(champ "$deux" 1)" "$(champ "$deux" 2)" "$(champ "$deux" 3)" \
    "$(rapport "$(champ "$deux" 1)" "$(champ "$plancher" 1)")" \
    "$(if [ -n "$OPENCV" ]; then rapport "$(champ "$deux" 1)" "$(champ "$opencv_2" 1)"; else echo -; fi)" \
    "$(rapport "$(champ "$deux" 3)" "$(champ "$plancher" 3)")" \
    "$(if [ -n "$ref" ]; then rapport "$(champ "$deux" 1)" "$(champ "$ref" 1)"; else echo -; fi)" "$octets"
}

echo "Mesures ($FOIS fois chacune, médiane ; charge : $(cut -d' ' -f1-3 /proc/loadavg))"
for taille in $TAILLES; do
  set -- $(dimensions "$taille")
  larg=$1; haut=$2
  pixels=$((larg * haut))
  photo="$DOSSIER/photo-${larg}x${haut}-nue.jpg"
  if [ -n "$PHOTO" ] && [ "$(identify -format '%w %h' "$PHOTO")" = "$larg $haut" ]; then
    photo="$PHOTO"
  elif [ ! -s "$photo" ] || [ -n "$PHOTO" ]; then
    convert "$ORIGINE" -strip -resize "${larg}x${haut}!" -quality 92 "$photo"
  fi
  coins=$(coins_pour "$larg" "$haut")

  plancher=$(mesurer "$DOSSIER/plancher" "$photo" "$SORTIE")
  for fils in 1 2; do
    if [ -n "$OPENCV" ]; then
      eval "opencv_$fils=\"\$(mesurer \"\$OPENCV\" $fils \"\$coins\" \"\$photo\" \"\$SORTIE\")\""
      [ "$taille" = 12 ] && eval "warp_$fils=\"\$(warp_seul $fils \"\$coins\" \"\$photo\")\""
    fi
    for m in $METHODES; do
      eval "tavrin_${m}_$fils=\"\$(TAVRIN_THREADS=$fils mesurer \"\$REDRESSER\" --methode $m --coins \"\$coins\" \"\$photo\" \"\$SORTIE\")\""
    done
    [ "$taille" = 12 ] && eval "passe_$fils=\"\$(passe_seule $fils)\""
  done

  echo
  echo "== $larg x $haut ($(awk -v p=$pixels 'BEGIN { printf "%.1f", p / 1e6 }') Mpx, $(($(stat -c %s "$photo") / 1024)) Kio) =="
  ligne "" "1 fil" "" "" "2 fils" "" "" "rapports (2 fils)" "" "" "" ""
  ligne "(ms, Mio)" "mur" "CPU" "RSS" "mur" "CPU" "RSS" "/plancher" "/OpenCV" "RSS/pl." "/méth. 0" "o/px"
  rang "Plancher" "$plancher" "$plancher" "$pixels" ""
  [ -n "$OPENCV" ] && rang "OpenCV" "$opencv_1" "$opencv_2" "$pixels" ""
  defaut=""
  case " $METHODES " in *" 0 "*) defaut="$tavrin_0_2" ;; esac
  for m in $METHODES; do
    eval "un=\"\$tavrin_${m}_1\"; deux=\"\$tavrin_${m}_2\""
    rang "Tavrin, méthode $m" "$un" "$deux" "$pixels" "$defaut"
  done
  if [ "$taille" = 12 ]; then
    rang "Tavrin, passe seule" "$passe_1" "$passe_2" "$pixels" ""
    [ -n "$OPENCV" ] && rang "OpenCV, warp seul" "$warp_1" "$warp_2" "$pixels" ""
  fi
done
echo
echo "Charge après : $(cut -d' ' -f1-3 /proc/loadavg)"
