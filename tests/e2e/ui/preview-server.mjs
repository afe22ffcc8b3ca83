// A stand-in for Morvext's web server for working on the interface without
// a build: serves ui/ with the placeholders filled in, builds the section
// documents from the templates in Morvext's tile-object form, answers the
// commands, keeps the tiles in memory and plays a launch through its steps
// (intro, the TV told to play, playing) in both status documents. It also
// logs every decoded command. Usage: node preview-server.mjs [port]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { devicesDocument } from './documents.mjs';

const uiFolder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../ui');

const sectionFiles = { home: 'home.json', movies: 'movies.json', music: 'music.json',
  tv: 'tv.json', apps: 'apps.json', games: 'games.json' };

const vendor = (kind, title, params, image, album) => ({ kind, title, params, image, album, editable: 'false', type: 'vendorContent' });
const tiles = {
  home: [
    { kind: 'recordings' },
    vendor('Browse', 'Weather', 'https://weather.example/', './images/tile-web.svg', 'Forecast for today'),
    vendor('Remote Media', 'City Radio', 'http://radio.example/live.mp3', './images/tile-music.svg', 'Live radio'),
    { kind: 'Local Media', title: 'Holiday 2023', params: '/home/me/Videos/holiday.mp4', image: './images/tile-movie.svg', album: ' ', editable: 'true', type: 'userContent' }
  ],
  movies: [
    vendor('Remote Media', 'Open Movie Night', 'http://films.example/night.mp4', './images/tile-movie.svg', 'Short films'),
    vendor('ExtBrowse', 'Film Library', 'https://library.example/', './images/tile-web.svg', 'Needs a desktop browser')
  ],
  music: [vendor('Remote Media', 'Jazz Stream', 'http://jazz.example/stream', './images/tile-music.svg', 'Round the clock')],
  tv: [vendor('Browse', 'News Channel', 'https://news.example/live', './images/tile-tv.svg', 'Live news')],
  apps: [vendor('Browse', 'Photo Frame', 'https://photos.example/', './images/tile-app.svg', 'Your pictures')],
  games: []
};

const devices = [
  { label: 'Living room TV', id: 'uuid:1111-aaaa', playing: false },
  { label: 'Bedroom TV', id: 'uuid:2222-bbbb', playing: false }
];
let recordState = 'disabled';
let vlcState = 'NothingSpecial';
let mediaType = 'None';
const mediaIds = new Map();
// The launch being played through: {device, at, local}.
let session = null;

// The steps of a launch as Morvext goes through them: 3 s of intro, Play
// sent, the TV playing 1 s later.
function launchStep() {
  if (!session) return null;
  const ms = Date.now() - session.at;
  return { ms, intro: ms < 3000, play: ms >= 3200, playing: ms >= 4200 };
}

function renderersDocument() {
  const step = launchStep();
  const renderers = devices.map((d) => {
    const watched = !!session && session.device === d;
    const state = !watched ? '' : step.playing ? 'PLAYING' : step.play ? 'TRANSITIONING' : 'STOPPED';
    return { idx: d.id, label: d.label, watched, transportState: state, via: watched ? 'events' : '',
      playedSincePlay: watched && step.playing, msSincePlay: watched && step.play ? step.ms - 3200 : -1, refusal: '' };
  });
  const started = !!session && session.device.playing;
  return JSON.stringify({
    renderers,
    output: { renderer: session ? session.device.id : '', started, rendererPlaying: started && step.play,
      channel: 'player', intro: started && step.intro, queued: started && step.intro ? 'VLC' : '' },
    player: { exists: true, state: vlcState, kind: mediaType, local: session ? session.local : true,
      pictures: started, startPending: false, startFailed: false, failure: '',
      timeMs: started && !step.intro ? step.ms - 3200 : 0, lengthMs: started && session.local && !step.intro ? 600000 : 0 },
    web: { browser: false, controller: false, pictures: false },
    pc: { desktop: false }
  });
}

function escapeTitle(text) {
  let out = '';
  for (const ch of text) {
    const code = ch.charCodeAt(0);
    if (code < 0x20 || code >= 0x80) break;
    out += ch === '"' ? '\\"' : ch;
  }
  return out;
}

function crc32(text) {
  let crc = 0xffffffff;
  for (const byte of Buffer.from(text)) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) | 0;
}

function tileObject(tile, index) {
  if (tile.kind === 'recordings') {
    return '        {"id": "0","editable": false,"title": "Recordings","info":{"artist": "You", "album": "Recordings" },"image": "./images/providers/recordings.png","shape": "rectangle","type": "film","demoTarget": {"cmd": " ", "exe": " ", "name": " ", "audio": " ", "video": " "},"locations": {"vlc": "vlc - wildlife"}}';
  }
  const t = escapeTitle(tile.title);
  if (tile.kind === 'Local Media' || tile.kind === 'Remote Media') {
    const local = tile.kind === 'Local Media';
    let params = tile.params;
    if (local) { const id = crc32(params); mediaIds.set(String(id), params); params = String(id); }
    const s = '\t\t\t\t\t\t\t';
    return `        {${s}"id": "${index}",${s}"editable": ${tile.editable},${s}"title": "${t}",${s}"info":{"artist": "${t}", "album": "${tile.album}" },${s}"image": "${tile.image}",${s}"shape": "rectangle",${s}"type": "${tile.type}",${s}"demoTarget": {"cmd": "VLC", "exe": "${local ? 'Local' : 'Remote'}", "params": "${params}", "windowTitle":" ", "name":"${t}", "audio": " ", "video": " "},${s}"locations": {${s}"vlc": "vlc - wildlife"${s}}${s}}`;
  }
  const cmd = tile.kind === 'Browse' ? 'CHROME' : 'EXTCHROME';
  return `        {"id": "${index}","editable": ${tile.editable},"title": "${t}","info":{"artist": "${t}", "album": "${tile.album}" },"image": "${tile.image}","shape": "rectangle","type": "${tile.type}","demoTarget": {"cmd": "${cmd}", "exe": "Remote", "params": "${tile.params}", "windowTitle":" ", "name":"${t}", "audio": " ", "video": " "},"locations": {"vlc": "vlc - wildlife"}}`;
}

function sectionDocument(key) {
  const template = fs.readFileSync(path.join(uiFolder, sectionFiles[key]), 'latin1');
  const at = template.indexOf('**TILES**');
  if (at < 0) return template;
  return template.slice(0, at) + tiles[key].map(tileObject).join(',') + template.slice(at + 9);
}

function currentDevicesDocument() {
  const step = launchStep();
  if (step && session.device.playing && vlcState !== 'Paused') {
    mediaType = step.intro ? 'Header' : 'Movie';
    vlcState = 'Playing';
  }
  return devicesDocument({ devices, vlcState, mediaType, recordState });
}

const recordings = [
  { name: '_2024-05-03-21-40-12.ts', title: 'Holiday 2023', lengthMs: 40000, savedAt: Date.parse('2024-05-03T21:40:52') },
  { name: '_2024-05-01-20-15-00.ts', title: '', lengthMs: -1, savedAt: Date.parse('2024-05-01T20:15:00') }
];

function fields(text) {
  const out = {};
  text.split('&PL&').slice(1).forEach((segment) => {
    const at = segment.indexOf('=PL=');
    if (at >= 0) out[segment.slice(0, at)] = segment.slice(at + 4);
  });
  return out;
}

const kindNames = { CHROME: 'Browse', EXTCHROME: 'ExtBrowse' };

function command(text) {
  const fixed = { 'cmd=vlcPLAY': () => { vlcState = 'Playing'; return 'OK'; },
    'cmd=vlcPAUSE': () => { vlcState = 'Paused'; return 'OK'; }, 'cmd=vlcSTOP': () => { vlcState = 'Stopped'; return 'OK'; },
    'cmd=vlcRWND': () => 'OK', 'cmd=vlcFFWD': () => 'OK', 'cmd=showUI': () => 'OK', 'cmd=help': () => 'OK',
    'cmd=feedback': () => 'OK', 'cmd=extChromeToFront': () => 'OK',
    'cmd=recordNowPressed': () => { recordState = 'recording'; return 'OK'; },
    'cmd=recordThenPressed': () => { recordState = 'recording'; return 'OK'; },
    'cmd=stopPressed': () => { recordState = 'enabled'; return 'OK'; },
    'cmd=getRecordingsList': () => JSON.stringify(recordings.map((r) => r.name)),
    'cmd=getRecordingsDetails': () => JSON.stringify(recordings),
    'cmd=makeLocalThumb': () => '{"OK":true,"ID":"-12345","THUMB":"THUMB-1.png","TITLE":"holiday.mp4"}' };
  if (fixed[text]) return fixed[text]();
  const f = fields(text);
  if (text.startsWith('cmd=saveTile')) {
    const list = tiles[f.cat];
    if (!list) return '500';
    const kind = kindNames[f.cmd] || (f.exe === 'Local' ? 'Local Media' : 'Remote Media');
    // A save at a tile's own place changes it, as Morvext does.
    list.splice(Number(f.id), Number(f.id) < list.length ? 1 : 0,
      { kind, title: f.name, params: f.params, image: f.image, album: ' ', editable: 'true', type: 'userContent' });
    return '{"result":"ok"}';
  }
  if (text.startsWith('cmd=deleteRecording&PL&')) {
    const at = recordings.findIndex((r) => r.name === f.name);
    if (at < 0) return '{"result":"refused","reason":"There is no such recording any more."}';
    recordings.splice(at, 1);
    return '{"result":"ok"}';
  }
  if (text.startsWith('cmd=deleteTile')) {
    const list = tiles[f.cat];
    if (list && list[Number(f.id)] && list[Number(f.id)].editable === 'true') list.splice(Number(f.id), 1);
    return '{"result":"ok"}';
  }
  if (text.split('&PL&').length !== 9) return '500';
  const device = devices.find((d) => f.playon === d.id || f.playon === 'STOP_' + d.id);
  if (device) {
    device.playing = !f.playon.startsWith('STOP_');
    vlcState = device.playing ? 'Playing' : 'Stopped';
    mediaType = device.playing ? 'Header' : 'None';
    session = device.playing ? { device, at: Date.now(), local: f.playexe === 'Local' } : session;
  }
  return 'OK';
}

const types = { '.jpg': 'image/jpeg', '.png': 'image/png', '.svg': 'image/svg+xml', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

const server = http.createServer((request, response) => {
  const url = request.url.split('?')[0];
  const send = (body, type = 'text/html; charset=ISO-8859-1') => {
    response.writeHead(202, { 'Content-Type': type });
    response.end(body);
  };
  const section = /^\/(home|movies|music|games|apps|tv)\.json$/.exec(url);
  if (section) return send(sectionDocument(section[1]), 'application/json');
  if (url === '/devices.json') return send(currentDevicesDocument(), 'application/json');
  if (url === '/renderers.json') return send(renderersDocument(), 'application/json');
  if (url.startsWith('/API/')) {
    const text = Buffer.from(url.slice(5), 'base64').toString('latin1');
    console.log('command:', JSON.stringify(text));
    return send(command(text), text.includes('saveTile') || text.includes('deleteTile') || text.includes('Recordings') ? 'application/json' : undefined);
  }
  if (url.startsWith('/THUMB-')) return send(fs.readFileSync(path.join(uiFolder, 'images/providers/recordings.png')), 'image/png');
  const file = path.normalize(path.join(uiFolder, url));
  if (!file.startsWith(uiFolder + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return send('');
  const type = types[path.extname(file)];
  let body = fs.readFileSync(file);
  if (!type) {
    body = body.toString('latin1').replaceAll('WSSERVERADDRESS', '127.0.0.1:9000')
      .replaceAll('HTTPSERVERADDRESS', '192.168.1.20:8080').replaceAll('MORVEXTVERSION', '0020102')
      .replaceAll('MORVEXTRELEASE', 'version 2.1.2 (beta 3 release)')
      .replaceAll('MORVEXTMID', '0a1b2c3d-0000-4000-8000-123456789abc');
  }
  return send(body, type);
});

server.listen(Number(process.argv[2] || 8099), '127.0.0.1', () => {
  console.log(`preview on http://127.0.0.1:${server.address().port}/index.html`);
});
