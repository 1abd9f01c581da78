# Sourced by the benchmarks that measure a thing against a reference, turn about, in one run.
# turn_figures NAME: reads times in microseconds, one a line, and prints
# "NAME: median ms (min, max, n)".
turn_figures() {
    sort -n | awk -v name="$1" '{ v[NR] = $1 / 1000 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%s: %.3f ms (%.3f, %.3f, %d)\n", name, m, v[1], v[NR], NR }'
}
# turn_ratios NAME FIGURES REFERENCE-FIGURES TIMES REFERENCE-TIMES: prints "NAME: r" for the
# ratio of the medians of the two figures lines, then "NAME, paired: median (min, max, n)" of the
# ratios of each time to the reference time measured beside it (the two lists of words, in the
# same order), which a machine's slow drift from minute to minute does not move.
turn_ratios() {
    awk -v a="$2" -v b="$3" -v name="$1" 'BEGIN {
        split(a, x, ": "); split(b, y, ": ")
        printf "%s: %.2f\n", name, (x[2] + 0) / (y[2] + 0) }'
    paste -d ' ' <(printf '%s\n' $4) <(printf '%s\n' $5) | awk '{ print $1 / $2 }' | sort -g |
        awk -v name="$1" '{ v[NR] = $1 } END {
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%s, paired: %.2f (%.2f, %.2f, %d)\n", name, m, v[1], v[NR], NR }'
}
