#!/bin/sh
# Decoding time and peak memory of one photo in each format the program
# reads, beside its JPEG: tavrin-redresser run end to end, a few runs each,
# least wall time, least CPU time (user + system) and largest peak resident
# memory printed.
# - "décodage": the photo straightened to a small square cut out of it
#   (--methode 4 --recadrer on a 64 x 64 frame in its bottom right corner, so
#   that a JPEG too is decoded to its last row): decoding the whole photo
#   is nearly all the run;
# - "redressement": the default method on the whole photo, saved as JPEG.
# The copies are made from the JPEG's pixels with ImageMagick: PNG, TIFF
# (deflate), lossless and lossy WebP, HEIC.
#
#   bench/formats.sh PROGRAMME PHOTO.jpg [RUNS]
# A 12 MP photo: build/bench_detection --ecrire-photo /tmp/feuille12mp.jpg
set -eu
programme=$1
photo=$2
runs=${3:-3}
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
cp "$photo" "$d/photo.jpg"
convert "$d/photo.jpg" "$d/photo.png"
convert "$d/photo.jpg" -compress zip "$d/photo.tif"
convert "$d/photo.jpg" -define webp:lossless=true "$d/photo-sans-perte.webp"
convert "$d/photo.jpg" -quality 90 "$d/photo.webp"
convert "$d/photo.jpg" -quality 90 "$d/photo.heic"
mesurer() {  # label, then the tool's arguments
    etiquette=$1
    shift
    : > "$d/mesures"
    i=0
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f '%e %U %S %M' -o "$d/t" "$programme" "$@" "$d/sortie.jpg" || true
        tail -n 1 "$d/t" >> "$d/mesures"
        i=$((i + 1))
    done
    awk -v e="$etiquette" 'BEGIN { w = 1e9; c = 1e9; m = 0 }
        { if ($1 < w) w = $1; if ($2 + $3 < c) c = $2 + $3; if ($4 > m) m = $4 }
        END { printf "| %-34s | %7.0f | %7.0f | %8.1f |\n", e, w * 1000, c * 1000, m / 1024 }' "$d/mesures"
}
echo "| fichier (taille) | mur ms | CPU ms | RSS MiB |"
echo "|---|---|---|---|"
for f in photo.jpg photo.png photo.tif photo-sans-perte.webp photo.webp photo.heic; do
    taille=$(du -k "$d/$f" | cut -f1)
    mesurer "$f ($taille Ko), décodage" --sans-metadonnees --methode 4 --focale 28 --recadrer \
        --coins 3900,2900,3964,2900,3964,2964,3900,2964 "$d/$f"
    mesurer "$f, redressement" --sans-metadonnees "$d/$f"
done
