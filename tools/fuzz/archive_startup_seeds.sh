#!/usr/bin/env bash
# Writes the seed of archive_startup_fuzz: the data archive of the sample disc, as make_disc_image
# writes it into the disc's tree.
# Usage: tools/fuzz/archive_startup_seeds.sh <make_disc_image> [output folder]
#   (make_disc_image is build/tools/disc_image/make_disc_image after `ninja make_disc_image`)
set -euo pipefail
tool=$1
out=${2:-tools/fuzz/corpus/archive_startup_fuzz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/title"  # the disc's program is copied, never read
"$tool" --sample --title "$work/title" --folder "$work/disc" --output "$work/disc.iso"
mkdir -p "$out"
cp "$work/disc/Brumo.big" "$out/sample_archive"
echo "archive_startup_fuzz seed: $out/sample_archive ($(stat -c %s "$out/sample_archive") bytes)"
