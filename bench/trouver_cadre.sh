#!/bin/sh
# tavrin-redresser with the frame found in the photo (--trouver-cadre)
# against the same run with the frame given (--coins, the corners the
# search finds): the least wall time, the least CPU time and the largest
# peak resident memory of a few runs each, for a method.
#
#   bench/trouver_cadre.sh PROGRAMME PHOTO.jpg [RUNS [METHODE]]
#
# bench_detection --ecrire-photo PHOTO.jpg writes a 12-megapixel photo of a
# sheet for it.
set -eu
programme=$1
photo=$2
runs=${3:-5}
methode=${4:-0}
sortie=$(mktemp -d)
trap 'rm -rf "$sortie"' EXIT
coins=$("$programme" --lister-cadres "$photo" | awk '{ print $NF }')
mesurer() {  # label, then the options
    etiquette=$1
    shift
    i=0
    : > "$sortie/mesures"
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f '%e %U %S %M' -o "$sortie/t" "$programme" --methode "$methode" "$@" "$photo" "$sortie/s.jpg"
        tail -n 1 "$sortie/t" >> "$sortie/mesures"
        i=$((i + 1))
    done
    awk -v e="$etiquette" 'BEGIN { w = 1e9; c = 1e9; m = 0 }
        { if ($1 < w) w = $1; if ($2 + $3 < c) c = $2 + $3; if ($4 > m) m = $4 }
        END { printf "%-16s wall %6.0f ms   cpu %6.0f ms   rss %7.1f MiB\n", e, w * 1000, c * 1000, m / 1024 }' "$sortie/mesures"
}
echo "méthode $methode, coins $coins"
mesurer "--coins" --coins "$coins"
mesurer "--trouver-cadre" --trouver-cadre
