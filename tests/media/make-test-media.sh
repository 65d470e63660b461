#!/usr/bin/env bash
# Generates the media that the tests build device recordings from.
# Usage: make-test-media.sh OUTPUT_FOLDER
#
# Files (all tiny; testsrc pictures of 160x120, no B-frames, a key frame every second):
#   clip-h264-25.h264   libx264, 2 s at 25 fps
#   clip-h264-10.h264   libx264, 2 s at 10 fps
#   clip-h264-30.h264   libx264, 2 s at 30 fps
#   clip-h265-25.h265   libx265, 2 s at 25 fps
#   clip-h265-30.h265   libx265, 2 s at 30 fps
#   tone-0.5s.alaw      440 Hz sine, raw G.711 A-law, 8000 Hz mono, 0.5 s
#   tone-2s.alaw        the same, 2 s
#   tone-5s.alaw        the same, 5 s
#
# Work is skipped when the folder's stamp matches this script's content.
set -euo pipefail

out=${1:?usage: make-test-media.sh OUTPUT_FOLDER}
stamp="$out/.stamp"
key=$(sha256sum "$0" | cut -d' ' -f1)
if [[ -f "$stamp" && "$(cat "$stamp")" == "$key" ]]; then
  exit 0
fi

mkdir -p "$out"
rm -f "$stamp"
ff=(ffmpeg -nostdin -loglevel error -y)

video() { # codec fps file
  local codec=$1 fps=$2 file=$3 params=()
  if [[ $codec == libx264 ]]; then
    params=(-c:v libx264 -preset veryfast -bf 0 -g "$fps" -x264-params log-level=error -f h264)
  else
    params=(-c:v libx265 -preset veryfast -x265-params "log-level=error:bframes=0:keyint=$fps" -f hevc)
  fi
  "${ff[@]}" -f lavfi -i "testsrc=size=160x120:rate=$fps:duration=2" -pix_fmt yuv420p "${params[@]}" "$out/$file.tmp"
  mv "$out/$file.tmp" "$out/$file"
}

tone() { # seconds file
  "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=$1" -ac 1 -c:a pcm_alaw -f alaw "$out/$2.tmp"
  mv "$out/$2.tmp" "$out/$2"
}

video libx264 25 clip-h264-25.h264
video libx264 10 clip-h264-10.h264
video libx264 30 clip-h264-30.h264
video libx265 25 clip-h265-25.h265
video libx265 30 clip-h265-30.h265
tone 0.5 tone-0.5s.alaw
tone 2 tone-2s.alaw
tone 5 tone-5s.alaw

echo "$key" >"$stamp"
