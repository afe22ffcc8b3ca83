// Documents and command texts in Morvext's own form, for the cases the test
// network cannot make happen (two TVs, a TV that refuses, ...).

// "/devices.json" as the server writes it.
export function devicesDocument({ devices = [], vlcState = 'Stopped', mediaType = 'None', recordState = 'enabled', dlnaState = '' } = {}) {
  let text = `{"recordState":"${recordState}","signedIn":"true","dlnaState":"${dlnaState}","vlcState":"${vlcState}","vlcMediaType":"${mediaType}","devices":[`;
  devices.forEach((device, n) => {
    if (n > 0) text += '},';
    text += `{"name": "external","icon" : "./images/device-icons/device-02.svg","iconHighlighted" : "./images/device-icons/device-02.svg","label" : "${device.label}`;
    text += device.playing ? '","class" : "devicesPlaying","label2" : "testing",' : '","class" : "devices",';
    text += `"idx" : "${device.id}"`;
  });
  return text + (devices.length ? '}]}' : ']}');
}

// "/renderers.json": OUTPUT, PLAYER, WEB and TVS (id -> transport) override
// an output that runs nothing.
export function renderersDocument({ devices = [], tvs = {}, output = {}, player = {}, web = {}, desktop = false } = {}) {
  return JSON.stringify({
    renderers: devices.map((device) => ({
      idx: device.id, label: device.label, watched: !!tvs[device.id], transportState: '', via: '',
      playedSincePlay: false, msSincePlay: -1, refusal: '', ...(tvs[device.id] || {})
    })),
    output: { renderer: '', started: false, rendererPlaying: false, channel: 'black', intro: false, queued: '', ...output },
    player: { exists: true, state: 'Stopped', kind: 'None', local: true, pictures: false, startPending: false,
      startFailed: false, failure: '', timeMs: 0, lengthMs: 0, ...player },
    web: { browser: false, controller: false, pictures: false, ...web },
    pc: { desktop }
  });
}

// The nine-segment launch command the page sends for TARGET on DEVICEID.
export function launchText(target, deviceId) {
  const value = (v) => (v && String(v).trim() !== '' ? String(v).trim() : ' ');
  return `cmd=play&PL&playcmd=PL=${value(target.cmd)}&PL&playexe=PL=${value(target.exe)}` +
    `&PL&playparams=PL=${value(target.params)}&PL&playname=PL=${value(target.name)}` +
    `&PL&playwintitle=PL=${value(target.windowTitle)}&PL&playaudio=PL=${value(target.audio)}` +
    `&PL&playvideo=PL=${value(target.video)}&PL&playon=PL=${deviceId}`;
}
