#!/bin/sh
# Plays a web tile through scripts/run.sh on a real renderer, with sound, and
# says what the renderer got. Run it inside a network namespace (Morvext
# multicasts):
#   sh tests/run_in_namespace.sh sh bench/run_web_tile.sh
# Everything it starts (a private pulseaudio, a page server, gmediarender,
# Morvext) runs in a temporary folder of its own and ends with it.
set -u
cd "$(dirname "$0")/.."
top=$(pwd)
work=$(mktemp -d /tmp/morvext-run-XXXXXX)
chmod 700 "$work"
pids=""
cleanup() {
  # The last started first; each gets ten seconds to end by itself.
  for pid in $(echo $pids | tr ' ' '\n' | tac); do
    kill -TERM "$pid" 2>/dev/null || continue
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
    kill -KILL "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

uuid=5a0e3c1e-0000-4000-8000-00000000a11e
mkdir -p "$work/pulse" "$work/runtime" "$work/data" "$work/pages" "$work/frames" "$work/renderer"

# A sound server of our own, its default sink a null sink at 48 kHz.
XDG_RUNTIME_DIR="$work/pulse" HOME="$work/pulse" pulseaudio -n --daemonize=no \
  --exit-idle-time=-1 --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=living_room rate=48000" >"$work/pulse.log" 2>&1 &
pids="$pids $!"
export PULSE_SERVER="unix:$work/pulse/pulse/native"

# The page: orange, and a beep of a quarter second every second.
cat >"$work/pages/tile.html" <<'EOF'
<!DOCTYPE html><html><body style="margin:0;background:#f08020"><script>
const c = new AudioContext(); const o = c.createOscillator(); const g = c.createGain();
o.frequency.value = 660; g.gain.value = 0; o.connect(g); g.connect(c.destination); o.start();
for (let s = 1; s < 600; ++s) { g.gain.setValueAtTime(0.5, s); g.gain.setValueAtTime(0, s + 0.25); }
</script></body></html>
EOF
/usr/bin/python3 -m http.server --bind 127.0.0.1 8099 --directory "$work/pages" \
  >"$work/pages.log" 2>&1 &
pids="$pids $!"

# The renderer: a picture every second as a JPEG, the sound as raw PCM.
HOME="$work/renderer" XDG_RUNTIME_DIR="$work/renderer" gmediarender -I v0 -f "Living Room" -u "$uuid" \
  --gstout-videopipe "videoconvert ! videorate ! video/x-raw,framerate=1/1 ! jpegenc ! multifilesink location=$work/frames/f%04d.jpg" \
  --gstout-audiopipe "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=2,rate=48000 ! filesink sync=true location=$work/tv.pcm" \
  >"$work/renderer.log" 2>&1 &
pids="$pids $!"

# Morvext as a person starts it, headless, with folders of this run.
XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" DISPLAY= WAYLAND_DISPLAY= \
  scripts/run.sh >"$work/morvext.out" 2>&1 &
pids="$pids $!"

# Commands carry the run's token, from the file Morvext writes at start.
api() {
  curl -s -m 10 -H "X-Morvext-Token: $(cat "$work/runtime/morvext/token")" \
    "http://127.0.0.1:8080/API/$(printf '%s' "$1" | base64 -w0)"
}
waited=0
until curl -s -m 2 http://127.0.0.1:8080/devices.json | grep -q "$uuid"; do
  waited=$((waited + 1))
  if [ $waited -gt 90 ]; then
    echo "the renderer never appeared in /devices.json"; tail -20 "$work/morvext.out"; exit 1
  fi
  sleep 1
done
echo "renderer listed after ${waited} s"
launch="cmd=play&PL&playcmd=PL=CHROME&PL&playexe=PL=Remote&PL&playparams=PL=http://127.0.0.1:8099/tile.html&PL&playname=PL=Orange page&PL&playwintitle=PL= &PL&playaudio=PL= &PL&playvideo=PL= &PL&playon=PL=$uuid"
echo "launch answered: $(api "$launch")"
sleep 40

echo "renderer pictures: $(ls "$work/frames" | wc -l)"
for frame in $(ls "$work/frames" | tail -3); do
  rgb=$(ffmpeg -v error -i "$work/frames/$frame" -vf "crop=iw/4:ih/4,scale=1:1" -f rawvideo \
    -pix_fmt rgb24 - | od -An -tu1 | tr -s ' ')
  echo "  $frame middle colour (r g b):$rgb"
done
pcm="$work/tv.pcm"
echo "renderer sound: $(($(stat -c %s "$pcm" 2>/dev/null || echo 0) / 192000)) s"
ffmpeg -v info -f s16le -ar 48000 -ac 2 -i "$pcm" -af "atrim=start=25,volumedetect" -f null - 2>&1 |
  grep -E "mean_volume|max_volume" | sed 's/^.*\] /  last seconds: /'
echo "Morvext log:"
sed -n '1,400p' "$top/build/program/morvext.log" | tail -12 | sed 's/^/  /'
