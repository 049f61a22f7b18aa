#!/bin/sh
# Times tavrin-redresser's default method on one photo, a few runs per
# thread count, and prints the least wall time, the least CPU time (user +
# system) and the largest peak resident memory of the runs, beside the
# same for the buffered path (TAVRIN_TAMPONS=1). The machine is shared:
# read the CPU time beside the wall time.
#
#   bench/flux.sh PROGRAMME PHOTO.jpg [RUNS [X1,Y1,...,X4,Y4]]
set -eu
programme=$1
photo=$2
runs=${3:-5}
coins=${4:-}
sortie=$(mktemp -d)
trap 'rm -rf "$sortie"' EXIT
mesurer() {  # label, then environment assignments
    etiquette=$1
    shift
    i=0
    : > "$sortie/mesures"
    while [ "$i" -lt "$runs" ]; do
        if [ -n "$coins" ]; then
            env "$@" /usr/bin/time -f '%e %U %S %M' -o "$sortie/t" "$programme" --coins "$coins" "$photo" "$sortie/s.jpg" || true
        else
            env "$@" /usr/bin/time -f '%e %U %S %M' -o "$sortie/t" "$programme" "$photo" "$sortie/s.jpg" || true
        fi
        tail -n 1 "$sortie/t" >> "$sortie/mesures"
        i=$((i + 1))
    done
    awk -v e="$etiquette" 'BEGIN { w = 1e9; c = 1e9; m = 0 }
        { if ($1 < w) w = $1; if ($2 + $3 < c) c = $2 + $3; if ($4 > m) m = $4 }
        END { printf "%-20s wall %6.0f ms   cpu %6.0f ms   rss %7.1f MiB\n", e, w * 1000, c * 1000, m / 1024 }' "$sortie/mesures"
}
for t in 1 2; do
    mesurer "flux, $t fil(s)" TAVRIN_THREADS=$t
    mesurer "tampons, $t fil(s)" TAVRIN_THREADS=$t TAVRIN_TAMPONS=1
done
