#!/bin/sh
# Makes the 1280 x 720 test card: a grey grid, a grey-step band, a ramp and
# a centre cross with circle marks, drawn in shades of grey (the stream
# takes one brightness value per pixel).
# Usage: make_test_card.sh FFMPEG OUTPUT
set -eu
ffmpeg="$1"
out="$2"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
label=""
if [ -f "$font" ]; then
  label=",drawtext=fontfile=$font:text=MORVEXT:fontsize=56:fontcolor=white:x=(w-tw)/2:y=96"
fi
steps=""
i=0
while [ $i -lt 8 ]; do
  v=$(( i * 255 / 7 ))
  steps="$steps,drawbox=x=$(( 160 + i * 120 )):y=440:w=120:h=100:c=0x$(printf '%02x%02x%02x' $v $v $v):t=fill"
  i=$(( i + 1 ))
done
mkdir -p "$(dirname "$out")"
"$ffmpeg" -loglevel error -y \
  -f lavfi -i "color=c=0x404040:s=1280x720:d=1,format=rgb24,drawgrid=w=80:h=80:t=2:c=0x909090,geq=r='if(between(Y,560,600),X*255/W,if(lt(hypot(X-640,Y-310),120)*gt(hypot(X-640,Y-310),116),255,r(X,Y)))':g='if(between(Y,560,600),X*255/W,if(lt(hypot(X-640,Y-310),120)*gt(hypot(X-640,Y-310),116),255,g(X,Y)))':b='if(between(Y,560,600),X*255/W,if(lt(hypot(X-640,Y-310),120)*gt(hypot(X-640,Y-310),116),255,b(X,Y)))',drawbox=x=638:y=200:w=4:h=220:c=white:t=fill,drawbox=x=530:y=308:w=220:h=4:c=white:t=fill${steps}${label}" \
  -frames:v 1 -update 1 "$out.tmp.png"
mv "$out.tmp.png" "$out"
