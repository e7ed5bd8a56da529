#!/usr/bin/env bash
# Makes the pictures of the README and the user guide (docs/images/) again from the main job's
# screenshots (build/main-data/Screenshots, or $VIREONIX_DATA_DIR/Screenshots), reduced to a width
# that reads on a laptop. Run scripts/run-main.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
DATA="${VIREONIX_DATA_DIR:-$PWD/build/main-data}"
SHOTS="$DATA/Screenshots"
OUT=docs/images
WIDTH=${WIDTH:-1000}
command -v convert >/dev/null || { echo "update-doc-images: ImageMagick's convert is missing (scripts/install-deps.sh)" >&2; exit 1; }
mkdir -p "$OUT"
# screenshot of the main job -> picture of the docs
for pair in viewer-window.png:patient-page.png review-page.png:review-page.png \
            review-spectrogram.png:review-spectrogram.png; do
  src="$SHOTS/${pair%%:*}"; dst="$OUT/${pair##*:}"
  [ -s "$src" ] || { echo "update-doc-images: $src is missing: run scripts/run-main.sh first" >&2; exit 1; }
  # The virtual screen is larger than the window: its black margin is cut off.
  convert "$src" -bordercolor black -border 1 -fuzz 1% -trim +repage -resize "${WIDTH}x>" -strip \
    -define png:compression-level=9 "$dst"
  echo "update-doc-images: $dst"
done
# The report's first page, rendered from the PDF at a size that reads.
[ -s "$DATA/Reports/Road.pdf" ] || { echo "update-doc-images: $DATA/Reports/Road.pdf is missing: run scripts/run-main.sh first" >&2; exit 1; }
pdftoppm -f 1 -l 1 -r 90 -png -singlefile "$DATA/Reports/Road.pdf" "$OUT/report-page-1"
convert "$OUT/report-page-1.png" -strip -define png:compression-level=9 "$OUT/report-page-1.png"
echo "update-doc-images: $OUT/report-page-1.png"
