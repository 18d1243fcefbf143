#!/usr/bin/env bash
# Writes the seed inputs of the image-reader fuzz targets with Debian's
# netpbm, libtiff and ImageMagick tools: small files of every variant the
# readers take or refuse.
# Usage: make_image_seeds.sh OUTDIR
set -euo pipefail
export PATH=/usr/bin:/bin
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/bmp_read_fuzz" "$out/pnm_read_fuzz" "$out/tiff_read_fuzz"

pgmramp -lr 5 3 > "$work/r.pgm"
pgmramp -tb 5 3 > "$work/g.pgm"
pgmramp -diagonal 5 3 > "$work/b.pgm"
rgb3toppm "$work/r.pgm" "$work/g.pgm" "$work/b.pgm" > "$work/c.ppm"

pnm=$out/pnm_read_fuzz
cp "$work/r.pgm" "$pnm/raw.pgm"
cp "$work/c.ppm" "$pnm/raw.ppm"
pbmmake -gray 10 3 > "$pnm/raw.pbm"
pamtopnm -plain "$work/r.pgm" > "$pnm/plain.pgm"
pamtopnm -plain "$work/c.ppm" > "$pnm/plain.ppm"
pamtopnm -plain "$pnm/raw.pbm" > "$pnm/plain.pbm"
pamdepth 65535 "$work/r.pgm" > "$pnm/deep.pgm"

bmp=$out/bmp_read_fuzz
ppmtobmp -bpp 24 "$work/c.ppm" > "$bmp/netpbm.bmp" 2>/dev/null
ppmtobmp -bpp 8 "$work/c.ppm" > "$bmp/palette.bmp" 2>/dev/null
convert "$work/c.ppm" -type truecolor BMP3:"$bmp/bmp3.bmp"
convert "$work/c.ppm" -type truecolor "$bmp/bmp5.bmp"

tiff=$out/tiff_read_fuzz
pnmtotiff "$work/r.pgm" > "$tiff/gray.tif" 2>/dev/null
pnmtotiff -miniswhite "$work/r.pgm" > "$tiff/white.tif" 2>/dev/null
pnmtotiff -truecolor "$work/c.ppm" > "$tiff/rgb.tif" 2>/dev/null
pamdepth 65535 "$work/r.pgm" | pnmtotiff > "$tiff/deep.tif" 2>/dev/null
tiffcp -c none -r 1 "$tiff/rgb.tif" "$tiff/rows.tif"
tiffcp -c none -p separate "$tiff/rgb.tif" "$tiff/planar.tif"
convert "$work/c.ppm" -type truecolor -compress none "$tiff/im.tif"
