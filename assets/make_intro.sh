#!/bin/sh
# Makes the intro clip: three seconds of our own title card (a dark blue
# gradient, the product name fading in, a thin rule) with a soft
# two-note chime, H.264 and MPEG audio in an MPEG transport stream.
# Usage: make_intro.sh FFMPEG OUTPUT
set -eu
ffmpeg="$1"
out="$2"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
title=""
if [ -f "$font" ]; then
  title=",drawtext=fontfile=$font:text=MORVEXT:fontsize=120:fontcolor=white:x=(w-tw)/2:y=(h-th)/2-40:alpha='min(1,t/1.2)'"
  title="$title,drawtext=fontfile=$font:text=Media Center:fontsize=40:fontcolor=0xa0c8ff:x=(w-tw)/2:y=h/2+60:alpha='min(1,max(0,(t-0.6)/1.2))'"
fi
mkdir -p "$(dirname "$out")"
"$ffmpeg" -loglevel error -y \
  -f lavfi -i "color=c=0x0b1a3a:s=1280x720:r=30:d=3,geq=r='20+20*Y/H':g='30+40*Y/H':b='70+80*Y/H',drawbox=x=240:y=560:w=800:h=6:c=0x5aa0ff:t=fill${title},format=yuv420p" \
  -f lavfi -i "sine=f=660:d=3:sample_rate=48000" \
  -f lavfi -i "sine=f=990:d=3:sample_rate=48000" \
  -filter_complex "[1:a]volume=0.3,afade=t=out:st=1:d=2[a1];[2:a]adelay=600|600,volume=0.2,afade=t=out:st=1.6:d=1.4[a2];[a1][a2]amix=inputs=2,aformat=channel_layouts=stereo[a]" \
  -map 0:v -map "[a]" -t 3 \
  -c:v libx264 -preset veryfast -b:v 600k -g 30 -c:a mp2 -b:a 128k -f mpegts "$out.tmp"
mv "$out.tmp" "$out"
