#!/usr/bin/env bash
# Generates the media that the tests build device recordings from.
# Usage: make-test-media.sh OUTPUT_FOLDER
#
# Files (all tiny; pictures of 160x120 with a key frame every second, testsrc
# and without B-frames unless said otherwise):
#   clip-h264-25.h264   libx264, 2 s at 25 fps
#   clip-h264-10.h264   libx264, 2 s at 10 fps
#   clip-h264-30.h264   libx264, 2 s at 30 fps
#   clip-h265-25.h265   libx265, 2 s at 25 fps
#   clip-h265-30.h265   libx265, 2 s at 30 fps
#   tone-0.5s.alaw      440 Hz sine, raw G.711 A-law, 8000 Hz mono, 0.5 s
#   tone-2s.alaw        the same, 2 s
#   tone-5s.alaw        the same, 5 s
#   clip-h264-25-bf.h264  libx264 high profile, 3 s at 25 fps, always 3 B-frames, b-pyramid, open GOP
#   clip-h265-25-bf.h265  libx265, 3 s at 25 fps, its default 4 B-frames
#   clip-h264-25-bf-closed.h264  libx264 high profile, 4 s at 25 fps, always 3 B-frames, b-pyramid,
#                         closed GOPs (an IDR picture every second)
#
#   clip-h264-25-slices.h264  libx264 high profile, 3 s at 25 fps, 2 B-frames, 4 slices a picture
#   clip-h265-25-slices.h265  libx265, 3 s at 25 fps, its default B-frames, 3 slices a picture
#   clip-h265-12-notiming.h265  libx265, 8 s at 12 fps, no timing information in the stream
#   tone-8s.alaw          the 440 Hz tone, 8 s
#
# Flash and beep (for measuring picture against sound): 4 s at 25 fps, 160x120,
# black but for one white frame at each whole second (frames 0, 25, 50, 75),
# and a tone file with a beep at each whole second:
#   flash-h264-25.h264     libx264, no B-frames
#   flash-h264-25-bf.h264  libx264 high profile, always 3 B-frames, b-pyramid, open GOP
#   flash-h265-25-bf.h265  libx265, its default 4 B-frames
#   beep-4s.alaw           raw G.711 A-law, 8000 Hz mono, 4 s: silence but for a
#                          1 kHz beep of 40 ms (half full scale, starting at its
#                          peak) from sample 8000*k, k = 0 to 3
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

encode() { # source codec fps file; codec libx264, libx264-bf, libx264-bf-closed, libx264-slices, libx265, libx265-bf,
  # libx265-slices or libx265-notiming
  local params=()
  case $2 in
    libx264) params=(-c:v libx264 -preset veryfast -bf 0 -g "$3" -x264-params log-level=error -f h264) ;;
    libx264-bf) params=(-c:v libx264 -preset veryfast -profile:v high -bf 3
      -x264-params "log-level=error:b-adapt=0:b-pyramid=normal:open-gop=1:keyint=$3" -f h264) ;;
    libx264-bf-closed) params=(-c:v libx264 -preset veryfast -profile:v high -bf 3
      -x264-params "log-level=error:b-adapt=0:b-pyramid=normal:keyint=$3:min-keyint=$3:scenecut=0" -f h264) ;;
    libx264-slices) params=(-c:v libx264 -preset veryfast -profile:v high -bf 2
      -x264-params "log-level=error:slices=4:keyint=$3" -f h264) ;;
    libx265-slices) params=(-c:v libx265 -preset veryfast -x265-params "log-level=error:slices=3:keyint=$3" -f hevc) ;;
    libx265) params=(-c:v libx265 -preset veryfast -x265-params "log-level=error:bframes=0:keyint=$3" -f hevc) ;;
    libx265-bf) params=(-c:v libx265 -preset veryfast -x265-params "log-level=error:keyint=$3" -f hevc) ;;
    libx265-notiming) params=(-c:v libx265 -preset veryfast
      -x265-params "log-level=error:bframes=0:keyint=$3:vui-timing-info=0" -f hevc) ;;
  esac
  "${ff[@]}" -f lavfi -i "$1" -pix_fmt yuv420p "${params[@]}" "$out/$4.tmp"
  mv "$out/$4.tmp" "$out/$4"
}

video() { # codec fps file [seconds]
  encode "testsrc=size=160x120:rate=$2:duration=${4:-2}" "$1" "$2" "$3"
}

flash() { # codec file
  encode "color=c=black:size=160x120:rate=25:duration=4,drawbox=w=iw:h=ih:color=white:t=fill:enable='eq(mod(n\,25)\,0)'" \
    "$1" 25 "$2"
}

beep() { # file
  "${ff[@]}" -f lavfi -i "aevalsrc='if(lt(mod(n\,8000)\,320)\,0.5*cos(2*PI*1000*n/8000)\,0)':s=8000:d=4" \
    -ac 1 -c:a pcm_alaw -f alaw "$out/$1.tmp"
  mv "$out/$1.tmp" "$out/$1"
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
video libx264-bf 25 clip-h264-25-bf.h264 3
video libx265-bf 25 clip-h265-25-bf.h265 3
video libx264-bf-closed 25 clip-h264-25-bf-closed.h264 4
flash libx264 flash-h264-25.h264
flash libx264-bf flash-h264-25-bf.h264
flash libx265-bf flash-h265-25-bf.h265
beep beep-4s.alaw
video libx265-notiming 12 clip-h265-12-notiming.h265 8
video libx264-slices 25 clip-h264-25-slices.h264 3
video libx265-slices 25 clip-h265-25-slices.h265 3
tone 8 tone-8s.alaw

echo "$key" >"$stamp"
