// The interface in Debian's Chromium against a running Morvext with a fresh
// data folder and a real test renderer: sections, adding and removing tiles,
// the launch command, the device bar and the feedback for failed commands.
// Runs inside the network namespace of run_in_namespace.sh (run_tests.sh).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, afterEach, test } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { startMorvext } from './morvext.mjs';

const SECTIONS = ['home', 'movies', 'music', 'tv', 'apps', 'games'];
const RECORDING = '_2024-05-01-20-15-00.ts';
const RENDERER = { name: 'UI Test TV', uuid: '5b1e7a52-0c6d-4d0e-9a41-7e57c0ffee01' };

let morvext;
let browser;
let renderer;
let rendererFolder;
let page;
let commands;

function startRenderer(port) {
  rendererFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'morvext-ui-renderer-'));
  const output = fs.openSync(path.join(rendererFolder, 'output.log'), 'w');
  renderer = spawn('gmediarender', ['-I', 'v0', '-p', String(port), '-f', RENDERER.name, '-u', RENDERER.uuid,
    '--gstout-videopipe', 'fakesink sync=true', '--gstout-audiopipe', 'fakesink sync=true'],
  { stdio: ['ignore', output, output] });
  fs.closeSync(output);
}

before(async () => {
  assert.ok(fs.existsSync('/sys/class/net/v0'), 'runs inside the namespace of run_in_namespace.sh');
  // The namespace is fresh, so the renderer's port is free; it must lie in
  // the range gmediarender accepts.
  startRenderer(49300);
  morvext = await startMorvext({
    settings: 'dlna_interface = v0\n',
    prepare(program) {
      fs.mkdirSync(path.join(program, 'Recordings'), { recursive: true });
      fs.writeFileSync(path.join(program, 'Recordings', RECORDING), '');
    }
  });
  browser = await launchBrowser({ width: 1280, height: 720 });
});

after(async () => {
  if (browser) await browser.close();
  if (morvext) await morvext.stop();
  if (renderer && renderer.exitCode === null) {
    const ended = new Promise((resolve) => renderer.once('exit', resolve));
    renderer.kill('SIGTERM');
    await ended;
  }
  if (rendererFolder) fs.rmSync(rendererFolder, { recursive: true, force: true });
});

// Every command the page sends, decoded, with the server's answer.
beforeEach(async () => {
  page = await browser.context.newPage();
  commands = [];
  page.on('response', async (response) => {
    const url = new URL(response.url());
    if (!url.pathname.startsWith('/API/')) return;
    const text = Buffer.from(url.pathname.slice(5), 'base64').toString('utf8');
    commands.push({ text, answer: (await response.text().catch(() => '')).trim() });
  });
  await page.goto(`${morvext.base}/index.html`);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForSelector('#tile-grid .tile-main');
});

afterEach(async () => {
  await page.close();
});

async function sectionDocument(key) {
  return JSON.parse(await morvext.get(`/${key}.json`));
}

async function showSection(key) {
  await page.click(`#tab-${key}`);
  await page.waitForFunction((k) => document.getElementById('section-title').textContent ===
    document.getElementById(`tab-${k}`).textContent && !document.getElementById('tile-grid').hasAttribute('aria-busy'), key);
}

async function tileTitles() {
  return page.$$eval('#tile-grid .tile:not(.add) .tile-title', (nodes) => nodes.map((n) => n.textContent));
}

function commandSent(prefix) {
  return commands.find((c) => c.text.startsWith(prefix));
}

async function waitForCommand(prefix) {
  for (let waited = 0; waited < 10000; waited += 50) {
    const found = commandSent(prefix);
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`no command beginning "${prefix}" was sent; sent: ${JSON.stringify(commands)}`);
}

// A status document in the server's own form, for TVs the test has no
// network for.
function devicesDocument({ devices = [], vlcState = 'Stopped', mediaType = 'None', recordState = 'enabled' } = {}) {
  let text = `{"recordState":"${recordState}","signedIn":"true","dlnaState":"","vlcState":"${vlcState}","vlcMediaType":"${mediaType}","devices":[`;
  devices.forEach((device, n) => {
    if (n > 0) text += '},';
    text += `{"name": "external","icon" : "./images/device-icons/device-02.svg","iconHighlighted" : "./images/device-icons/device-02.svg","label" : "${device.label}`;
    text += device.playing ? '","class" : "devicesPlaying","label2" : "testing",' : '","class" : "devices",';
    text += `"idx" : "${device.id}"`;
  });
  return text + (devices.length ? '}]}' : ']}');
}

async function fakeDevices(document) {
  await page.route('**/devices.json', (route) => route.fulfill({ status: 202, contentType: 'application/json', body: document }));
}

function launchText(target, deviceId) {
  const value = (v) => (v && String(v).trim() !== '' ? String(v).trim() : ' ');
  return `cmd=play&PL&playcmd=PL=${value(target.cmd)}&PL&playexe=PL=${value(target.exe)}` +
    `&PL&playparams=PL=${value(target.params)}&PL&playname=PL=${value(target.name)}` +
    `&PL&playwintitle=PL=${value(target.windowTitle)}&PL&playaudio=PL=${value(target.audio)}` +
    `&PL&playvideo=PL=${value(target.video)}&PL&playon=PL=${deviceId}`;
}

test('every section shows the tiles of its document, with the page placeholders filled in', async () => {
  const shots = process.env.UI_SCREENSHOT_DIR;
  if (shots) fs.mkdirSync(shots, { recursive: true });
  let total = 0;
  for (const key of SECTIONS) {
    const document = await sectionDocument(key);
    await showSection(key);
    assert.deepEqual(await tileTitles(), document.tiles.map((t) => t.title.trim()), `tiles of ${key}`);
    total += document.tiles.length;
    if (shots) await page.screenshot({ path: path.join(shots, `${key}.png`) });
  }
  assert.ok(total > 0, 'the bundled content has tiles');

  // Vendor tiles cannot be removed; user tiles can.
  const home = await sectionDocument('home');
  await showSection('home');
  const buttons = await page.$$eval('#tile-grid .tile:not(.add)', (nodes) => nodes.map((n) => !!n.querySelector('.tile-delete')));
  assert.deepEqual(buttons, home.tiles.map((t) => t.editable === true && t.demoTarget.cmd.trim() !== ''));

  const values = await page.evaluate(() => window.MORVEXT_PAGE);
  assert.equal(values.version, '0020102');
  assert.match(values.httpAddress, new RegExp(`^\\d+\\.\\d+\\.\\d+\\.\\d+:${morvext.httpPort}$`));
  assert.doesNotMatch(values.wsAddress, /SERVERADDRESS/);
});

test('a remote-media tile added in the page is saved in the user tile file and removed again', async () => {
  const before = await sectionDocument('music');
  await showSection('music');
  await page.click('#add-tile-button');
  await page.check('#add-kinds input[value="remote"]');
  await page.fill('#add-address', 'http://127.0.0.1:9/ui-test-stream.mp3');
  // The tile file keeps ASCII only: the accent is dropped, the word stays.
  await page.fill('#add-name', 'Caf\u00e9 Test Radio');
  await page.click('#add-submit');
  await page.waitForFunction(() => !document.getElementById('add-dialog').open);

  const saved = await waitForCommand('cmd=saveTile');
  assert.equal(saved.text, `cmd=saveTile&PL&id=PL=${before.tiles.length}&PL&cat=PL=music&PL&exe=PL=Remote` +
    '&PL&cmd=PL=VLC&PL&name=PL=Cafe Test Radio&PL&params=PL=http://127.0.0.1:9/ui-test-stream.mp3' +
    '&PL&image=PL=images/tile-music.svg');
  assert.equal(saved.answer, '{"result":"ok"}');
  await page.waitForFunction(() => [...document.querySelectorAll('.tile-title')].some((n) => n.textContent === 'Cafe Test Radio'));
  assert.ok((await tileTitles()).includes('Cafe Test Radio'));
  assert.ok(morvext.userTiles().includes('Remote Media:\n"Cafe Test Radio"\n"http://127.0.0.1:9/ui-test-stream.mp3"\n' +
    '"images/tile-music.svg"\n" "\n"userContent"\n'), morvext.userTiles());

  // Removed with the keyboard: Delete on the focused tile, then confirm.
  const tile = page.locator('.tile-main', { hasText: 'Cafe Test Radio' });
  await tile.focus();
  await page.keyboard.press('Delete');
  await page.waitForSelector('#confirm-dialog[open]');
  await page.click('#confirm-ok');
  const removed = await waitForCommand('cmd=deleteTile');
  assert.equal(removed.text, `cmd=deleteTile&PL&id=PL=${before.tiles.length}&PL&cat=PL=music`);
  assert.equal(removed.answer, '{"result":"ok"}');
  await page.waitForFunction(() => ![...document.querySelectorAll('.tile-title')].some((n) => n.textContent === 'Cafe Test Radio'));
  assert.ok(!morvext.userTiles().includes('Cafe Test Radio'));
  assert.deepEqual((await sectionDocument('music')).tiles.map((t) => t.title), before.tiles.map((t) => t.title));
});

test('picking a tile with the keyboard asks for the TV found and sends it the nine-segment launch command', async () => {
  // The renderer comes from the real status document.
  await page.waitForSelector(`.tv-chip >> text=${RENDERER.name}`, { timeout: 60000 });
  let key = null;
  let position = -1;
  let tile = null;
  for (const candidate of SECTIONS) {
    const tiles = (await sectionDocument(candidate)).tiles;
    position = tiles.findIndex((t) => t.demoTarget.cmd === 'VLC');
    if (position >= 0) { key = candidate; tile = tiles[position]; break; }
  }
  assert.ok(tile, 'the bundled content has a media tile');
  await showSection(key);
  await page.focus('#tile-grid .tile-main');
  for (let n = 0; n < position; n++) await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.tile-title').textContent), tile.title);
  await page.keyboard.press('Enter');
  await page.waitForSelector(`#tv-dialog[open] [data-tv="${RENDERER.uuid}"]`);
  await page.keyboard.press('Enter');

  const launched = await waitForCommand('cmd=play');
  assert.equal(launched.text, launchText(tile.demoTarget, RENDERER.uuid));
  assert.equal(launched.answer, 'OK');
  assert.equal(launched.text.split('&PL&').length, 9);
  await page.waitForFunction(() => document.getElementById('now-title').textContent !== 'Nothing yet');

  // The TV is remembered: the next tile goes straight to it.
  commands.length = 0;
  await page.focus('#tile-grid .tile-main >> nth=' + position);
  await page.keyboard.press('Enter');
  assert.equal((await waitForCommand('cmd=play')).text, launched.text);
  assert.equal(await page.isVisible('#tv-dialog[open]'), false);
  assert.doesNotMatch(morvext.log(), /Error incorrect number of Commands/);

  // Morvext streams to the renderer: the device bar shows it playing, and
  // Stop TV ends that.
  await page.waitForSelector(`.tv-chip.playing >> text=${RENDERER.name}`, { timeout: 60000 });

  // The Now on TV view shows what the TV is sent: new thumbnails keep
  // arriving, and the pictures themselves change.
  const thumbPixels = () => page.evaluate(() => {
    const image = document.getElementById('now-live-thumb');
    const canvas = document.createElement('canvas');
    canvas.width = 32;
    canvas.height = 18;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0, 32, 18);
    return { frames: Number(image.getAttribute('data-frames') || 0),
      pixels: Array.from(context.getImageData(0, 0, 32, 18).data).join(',') };
  });
  const firstThumb = await thumbPixels();
  let changed = false;
  for (let waited = 0; waited < 20000 && !changed; waited += 250) {
    await new Promise((resolve) => setTimeout(resolve, 250));
    const now = await thumbPixels();
    changed = now.frames > firstThumb.frames + 3 && now.pixels !== firstThumb.pixels;
  }
  assert.ok(changed, 'the Now on TV thumbnail changes while the TV is streaming');
  commands.length = 0;
  await page.click(`[data-stop-tv="${RENDERER.uuid}"]`);
  const stop = await waitForCommand('cmd=play');
  assert.equal(stop.text, 'cmd=play&PL&playcmd=PL= &PL&playexe=PL= &PL&playparams=PL= &PL&playname=PL= ' +
    `&PL&playwintitle=PL= &PL&playaudio=PL= &PL&playvideo=PL= &PL&playon=PL=STOP_${RENDERER.uuid}`);
  assert.equal(stop.answer, 'OK');
  await page.waitForSelector(`.tv-chip:not(.playing) >> text=${RENDERER.name}`, { timeout: 30000 });
});

test('the recordings tile lists the recordings and plays one by its path', async () => {
  await fakeDevices(devicesDocument({ devices: [{ label: 'Test TV', id: 'uuid:test-tv' }] }));
  await showSection('home');
  await page.click('.tile[data-kind="recordings"] .tile-main');
  await page.waitForSelector(`#recordings-list [data-recording="${RECORDING}"]`);
  assert.equal((await waitForCommand('cmd=getRecordingsList')).answer, `["${RECORDING}"]`);
  await page.click(`#recordings-list [data-recording="${RECORDING}"]`);
  await page.click('#tv-dialog [data-tv="uuid:test-tv"]');
  const launched = await waitForCommand('cmd=play');
  assert.match(launched.text, new RegExp(`^cmd=play&PL&playcmd=PL=VLC&PL&playexe=PL=Local&PL&playparams=PL=Recordings/${RECORDING}&PL&`));
  assert.equal(launched.answer, 'OK');
});

test('the device bar follows the status document and the record commands', async () => {
  // The real document first.
  await page.waitForSelector(`.tv-chip >> text=${RENDERER.name}`, { timeout: 60000 });
  await page.waitForFunction(() => document.getElementById('record-state').textContent === 'not recording');
  await page.click('[data-record="recordNowPressed"]');
  assert.equal((await waitForCommand('cmd=recordNowPressed')).answer, 'OK');
  await page.waitForFunction(() => document.getElementById('record-state').textContent === 'recording');
  await page.click('[data-record="stopPressed"]');
  assert.equal((await waitForCommand('cmd=stopPressed')).answer, 'OK');
  await page.waitForFunction(() => document.getElementById('record-state').textContent === 'not recording');

  for (const [button, word] of [['vlcPLAY', 'vlcPLAY'], ['vlcPAUSE', 'vlcPAUSE'], ['vlcSTOP', 'vlcSTOP'], ['vlcRWND', 'vlcRWND'], ['vlcFFWD', 'vlcFFWD']]) {
    await page.click(`[data-player="${button}"]`);
    assert.match((await waitForCommand(`cmd=${word}`)).answer, /^(OK|INHEADER)$/);
  }
  assert.ok(commands.every((c) => !c.text.startsWith('cmd=vlc') || /^cmd=vlc[A-Z]+$/.test(c.text)));

  // Two TVs, the second playing its intro clip.
  await fakeDevices(devicesDocument({
    devices: [{ label: 'Kitchen TV', id: 'uuid:kitchen' }, { label: 'Lounge TV', id: 'uuid:lounge', playing: true }],
    vlcState: 'Playing', mediaType: 'Header'
  }));
  await page.waitForSelector('.tv-chip >> text=Kitchen TV');
  const chips = await page.$$eval('.tv-chip', (nodes) => nodes.map((n) => [n.querySelector('.tv-name').textContent, n.classList.contains('playing')]));
  assert.deepEqual(chips, [['Kitchen TV', false], ['Lounge TV', true]]);
  assert.equal(await page.textContent('#player-state'), 'intro playing');
  assert.deepEqual(await page.$$eval('[data-stop-tv]', (nodes) => nodes.map((n) => n.getAttribute('data-stop-tv'))), ['uuid:lounge']);
});

test('a refused command and a silent server are shown as errors', async () => {
  await fakeDevices(devicesDocument({ devices: [{ label: 'Test TV', id: 'uuid:test-tv' }] }));
  await page.route('**/API/**', (route) => route.fulfill({ status: 202, contentType: 'text/html', body: '500' }));
  await showSection('home');
  await page.click('.tile:not([data-kind="recordings"]):not(.add) .tile-main');
  await page.click('#tv-dialog [data-tv="uuid:test-tv"]');
  await page.waitForSelector('.toast.error');
  assert.match(await page.textContent('.toast.error'), /refused/);

  await page.unroute('**/API/**');
  await page.route('**/API/**', (route) => route.abort('connectionrefused'));
  await page.click('[data-player="vlcSTOP"]');
  await page.waitForFunction(() => [...document.querySelectorAll('.toast.error')].some((n) => /not answering/.test(n.textContent)));
});
