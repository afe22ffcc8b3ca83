// The interface in Debian's Chromium against a running Morvext with a fresh
// data folder and a real test renderer: sections and tiles, adding and
// removing tiles, what the TV does step by step as the page tells it, the
// page at phone to TV widths, and the feedback for failed commands.
// Runs inside the network namespace of run_in_namespace.sh (run_tests.sh).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, afterEach, test } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { devicesDocument, launchText, renderersDocument } from './documents.mjs';
import { startMorvext } from './morvext.mjs';

const SECTIONS = ['home', 'movies', 'music', 'tv', 'apps', 'games'];
// An empty older recording for the list, a real newer one to play.
const OLD_RECORDING = '_2024-05-01-20-15-00.ts';
const RECORDING = '_2024-05-03-21-40-12.ts';
const RECORDING_SECONDS = 40;
const RENDERER = { name: 'UI Test TV', uuid: '5b1e7a52-0c6d-4d0e-9a41-7e57c0ffee01', port: 49300 };
const WIDTHS = [[360, 740], [390, 844], [768, 1024], [1280, 720], [1920, 1080]];
const shots = process.env.UI_SCREENSHOT_DIR;

let morvext;
let browser;
let renderer;
let rendererFolder;
let page;
let commands;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function startRenderer() {
  rendererFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'morvext-ui-renderer-'));
  const output = fs.openSync(path.join(rendererFolder, 'output.log'), 'w');
  renderer = spawn('gmediarender', ['-I', 'v0', '-p', String(RENDERER.port), '-f', RENDERER.name, '-u', RENDERER.uuid,
    '--gstout-videopipe', 'fakesink sync=true', '--gstout-audiopipe', 'fakesink sync=true'],
  { stdio: ['ignore', output, output] });
  fs.closeSync(output);
}

// Forty seconds of a test picture with a tone, as Morvext records them.
function makeRecording(file) {
  const made = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc=size=320x240:rate=25:duration=${RECORDING_SECONDS}`,
    '-f', 'lavfi', '-i', `sine=f=440:duration=${RECORDING_SECONDS}`, '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '25',
    '-pix_fmt', 'yuv420p', '-c:a', 'ac3', '-f', 'mpegts', file]);
  assert.equal(made.status, 0, String(made.stderr));
}

// An AVTransport action sent straight to the renderer, as its own remote
// would: Morvext is not asked.
function rendererAction(action) {
  const body = '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" ' +
    's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>' +
    `<u:${action} xmlns:u="urn:schemas-upnp-org:service:AVTransport:1"><InstanceID>0</InstanceID></u:${action}>` +
    '</s:Body></s:Envelope>';
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '10.77.0.1', port: RENDERER.port, path: '/upnp/control/rendertransport1', method: 'POST',
      headers: { 'Content-Type': 'text/xml; charset="utf-8"', SOAPACTION: `"urn:schemas-upnp-org:service:AVTransport:1#${action}"` } },
    (response) => {
      let text = '';
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve(text));
    });
    request.on('error', reject);
    request.end(body);
  });
}

async function rendererState() {
  const answer = await rendererAction('GetTransportInfo');
  return (/<CurrentTransportState>([A-Z_]+)</.exec(answer) || [])[1] || '';
}

before(async () => {
  assert.ok(fs.existsSync('/sys/class/net/v0'), 'runs inside the namespace of run_in_namespace.sh');
  // The namespace is fresh, so the renderer's port is free; it must lie in
  // the range gmediarender accepts.
  startRenderer();
  morvext = await startMorvext({
    settings: 'dlna_interface = v0\n',
    prepare(program) {
      // A box without the off-screen browser: web tiles have no capture here
      // (the web capture tests show them playing).
      fs.rmSync(path.join(program, 'chromium'), { recursive: true, force: true });
      fs.mkdirSync(path.join(program, 'Recordings'), { recursive: true });
      fs.writeFileSync(path.join(program, 'Recordings', OLD_RECORDING), '');
      makeRecording(path.join(program, 'Recordings', RECORDING));
    }
  });
  browser = await launchBrowser({ width: 1280, height: 720 });
  if (shots) fs.mkdirSync(shots, { recursive: true });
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
    await sleep(50);
  }
  assert.fail(`no command beginning "${prefix}" was sent; sent: ${JSON.stringify(commands)}`);
}

async function fakeDocuments(options) {
  await page.route('**/devices.json', (route) => route.fulfill({ status: 202, contentType: 'application/json', body: devicesDocument(options) }));
  await page.route('**/renderers.json', (route) => route.fulfill({ status: 202, contentType: 'application/json', body: renderersDocument(options) }));
}

// What the Now on TV place and the TV's chip say, read at one moment.
function shown(tvId = RENDERER.uuid) {
  return page.evaluate((id) => {
    const chip = document.querySelector(`[data-tv-chip="${id}"]`);
    const place = document.getElementById('now-on-tv');
    return {
      phase: place.getAttribute('data-phase'),
      chipPhase: chip ? chip.getAttribute('data-phase') : null,
      chipText: chip ? chip.querySelector('.tv-status').textContent : null,
      title: document.getElementById('now-title').textContent,
      line: document.getElementById('now-state').textContent,
      alert: document.getElementById('now-alert').textContent,
      toggle: !document.getElementById('play-pause').disabled,
      stop: !document.getElementById('stop-tv').disabled
    };
  }, tvId);
}

const LABELS = { idle: 'Ready', starting: 'Starting', 'tv-starting': 'TV starting', playing: 'Playing', paused: 'Paused',
  ended: 'Ended', stopped: 'Stopped', failed: 'Failed' };

// The phases shown, in order, until LAST is shown (or the time is up); at
// every look the chip says what Now on TV says.
async function watchPhases(last, seconds = 60) {
  const seen = [];
  const started = Date.now();
  let now = null;
  while (Date.now() - started < seconds * 1000) {
    now = await shown();
    assert.equal(now.chipPhase, now.phase, `chip and Now on TV agree: ${JSON.stringify(now)}`);
    assert.equal(now.chipText, LABELS[now.phase]);
    if (seen.length === 0 || seen[seen.length - 1].phase !== now.phase) seen.push({ phase: now.phase, at: Date.now() - started });
    if (now.phase === last) return { seen, now };
    await sleep(150);
  }
  assert.fail(`"${last}" was never shown; shown: ${JSON.stringify(seen)}, last: ${JSON.stringify(now)}`);
}

function assertInOrder(seen, steps) {
  const phases = seen.map((s) => s.phase);
  let at = 0;
  for (const step of steps) {
    at = phases.indexOf(step, at);
    assert.ok(at >= 0, `expected ${JSON.stringify(steps)} in this order, shown ${JSON.stringify(seen)}`);
  }
}

test('every section shows the tiles of its document, with pictures of their own and the page values filled in', async () => {
  let total = 0;
  for (const key of SECTIONS) {
    const document = await sectionDocument(key);
    await showSection(key);
    assert.deepEqual(await tileTitles(), document.tiles.map((t) => t.title.trim()), `tiles of ${key}`);
    total += document.tiles.length;
    if (shots) await page.screenshot({ path: path.join(shots, `${key}.png`) });
  }
  assert.ok(total > 0, 'the bundled content has tiles');

  // Tiles with a stock picture get one made from their title: Apps tiles
  // no longer look alike.
  await showSection('apps');
  const apps = await page.$$eval('#tile-grid .tile:not(.add) .tile-art', (nodes) => nodes.map((n) => {
    const made = n.querySelector('.tile-generated');
    return made ? made.textContent + '/' + made.style.getPropertyValue('--hue') : n.querySelector('img').getAttribute('src');
  }));
  assert.ok(apps.length > 1, 'the bundled Apps section has several tiles');
  assert.equal(new Set(apps).size, apps.length, `each Apps tile looks different: ${apps}`);

  // Vendor tiles cannot be removed; user tiles can.
  const home = await sectionDocument('home');
  await showSection('home');
  const buttons = await page.$$eval('#tile-grid .tile:not(.add)', (nodes) => nodes.map((n) => !!n.querySelector('.tile-delete')));
  assert.deepEqual(buttons, home.tiles.map((t) => t.editable === true && t.demoTarget.cmd.trim() !== ''));

  const values = await page.evaluate(() => window.MORVEXT_PAGE);
  assert.equal(values.version, '0020102');
  assert.equal(values.release, 'version 2.1.2 (beta 3 release)');
  assert.match(values.httpAddress, new RegExp(`^\\d+\\.\\d+\\.\\d+\\.\\d+:${morvext.httpPort}$`));
  assert.doesNotMatch(values.wsAddress, /SERVERADDRESS/);

  // "TVs" as written, one version text (the splash's) in the About line,
  // and the sofa size kept by this browser.
  assert.equal(await page.$eval('#tvs-label', (n) => getComputedStyle(n).textTransform + ':' + n.innerText.trim()), 'none:TVs');
  await page.click('#more-button');
  assert.match(await page.textContent('#about-text'), /^Morvext version 2\.1\.2 \(beta 3 release\) · On a tablet, open http:\/\//);
  const standard = await page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize));
  assert.ok(standard >= 16, `standard text ${standard}px`);
  const smallest = await page.evaluate(() => Math.min(...[...document.querySelectorAll('body *')]
    .filter((n) => n.offsetParent && n.childNodes.length && [...n.childNodes].some((c) => c.nodeType === 3 && c.textContent.trim()))
    .map((n) => parseFloat(getComputedStyle(n).fontSize))));
  assert.ok(smallest >= 16, `the smallest text at 1280 x 720 is ${smallest}px`);
  await page.check('#text-size input[value="sofa"]');
  await page.reload();
  await page.waitForSelector('#tile-grid .tile-main');
  const sofa = await page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize));
  assert.ok(sofa > standard * 1.15, `sofa text ${sofa}px against ${standard}px`);
});

test('the page fits from a phone to a TV: no sideways scrolling, dialog buttons in view', async () => {
  const devices = [{ label: 'Living Room Television With A Long Name', id: 'uuid:lounge', playing: true },
    { label: 'Kitchen', id: 'uuid:kitchen' }, { label: 'Bedroom TV', id: 'uuid:bedroom' }];
  await fakeDocuments({
    devices, vlcState: 'Ended', mediaType: 'Movie',
    tvs: { 'uuid:lounge': { transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 9000 } },
    output: { renderer: 'uuid:lounge', started: true, rendererPlaying: true, channel: 'player' },
    player: { state: 'Ended', kind: 'Movie', local: false, pictures: false }
  });
  await page.waitForSelector('#now-on-tv[data-phase="failed"]');
  for (const [width, height] of WIDTHS) {
    await page.setViewportSize({ width, height });
    await sleep(150);
    const fit = await page.evaluate(() => ({
      scrollWidth: document.documentElement.scrollWidth,
      out: [...document.querySelectorAll('button, a, input, select, .now-alert, .tv-chip, .tile')]
        .filter((n) => { const box = n.getBoundingClientRect(); return box.width > 0 && (box.left < -1 || box.right > innerWidth + 1); })
        .map((n) => n.id || n.className)
    }));
    assert.ok(fit.scrollWidth <= width, `${width}px: the page is ${fit.scrollWidth}px wide`);
    assert.deepEqual(fit.out, [], `${width}px: out of reach sideways`);
    assert.match(await page.textContent('#now-alert'), /The address could not be opened\./);
    if (shots) await page.screenshot({ path: path.join(shots, `width-${width}.png`) });

    await page.click('#add-tile-button');
    await page.check('#add-kinds input[value="remote"]');
    const buttons = await page.$$eval('#add-dialog .dialog-actions button', (nodes) => nodes.map((n) => {
      const box = n.getBoundingClientRect();
      return { id: n.id, inside: box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth };
    }));
    assert.deepEqual(buttons, [{ id: 'add-cancel', inside: true }, { id: 'add-submit', inside: true }], `${width} x ${height}`);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= width);
    if (shots) await page.screenshot({ path: path.join(shots, `add-dialog-${width}.png`) });
    await page.click('#add-cancel');
  }
});

test('a TV chip is the same element through seconds of polling, so a press on it is never lost', async () => {
  const selector = `[data-tv-chip="${RENDERER.uuid}"]`;
  await page.waitForSelector(selector, { timeout: 60000 });
  const chip = await page.$(selector);
  await page.evaluate(() => {
    window.removedFromBar = 0;
    new MutationObserver((records) => records.forEach((r) => { window.removedFromBar += r.removedNodes.length; }))
      .observe(document.getElementById('tv-list'), { childList: true, subtree: true });
  });
  const polls = await page.evaluate(() => performance.getEntriesByType('resource').filter((e) => /devices\.json/.test(e.name)).length);
  await sleep(3500);
  assert.ok(await page.evaluate(() => performance.getEntriesByType('resource').filter((e) => /devices\.json/.test(e.name)).length) >= polls + 3);
  assert.equal(await chip.evaluate((node, s) => node.isConnected && node === document.querySelector(s), selector), true);
  assert.equal(await page.evaluate(() => window.removedFromBar), 0);
  await chip.click();
  assert.equal(await chip.getAttribute('aria-pressed'), 'true');
});

test('a web tile without web capture fails at once and says why; nothing is sent', async () => {
  await page.waitForSelector(`[data-tv-chip="${RENDERER.uuid}"]`, { timeout: 60000 });
  await page.click(`[data-tv-chip="${RENDERER.uuid}"]`);
  const apps = await sectionDocument('apps');
  const web = apps.tiles.findIndex((t) => t.demoTarget.cmd === 'CHROME');
  assert.ok(web >= 0, 'the bundled Apps section has a web tile');
  await showSection('apps');
  await page.click(`#tile-grid .tile-main >> nth=${web}`);
  await page.waitForSelector('#now-on-tv[data-phase="failed"]');
  const now = await shown();
  assert.equal(now.title, apps.tiles[web].title.trim());
  assert.equal(now.chipText, 'Failed');
  assert.match(now.alert, /^Web capture unavailable\..+web pages cannot be shown on the TV/);
  assert.equal(await page.getAttribute('#now-alert', 'role'), 'alert');
  await sleep(500);
  assert.equal(commandSent('cmd=play'), undefined);
});

// The steps a user sees, one launch after another on the real renderer, in
// one page (subtests would each get a fresh page from beforeEach).
test('what the TV does, step by step, on the chip and in Now on TV', async () => {
  await page.waitForSelector(`[data-tv-chip="${RENDERER.uuid}"]`, { timeout: 60000 });
  const playRecordingByKeyboard = async () => {
    await showSection('home');
    await page.focus('.tile[data-kind="recordings"] .tile-main');
    await page.keyboard.press('Enter');
    await page.waitForSelector(`#recordings-list [data-recording="${RECORDING}"]`);
    // Newest first, by date and time, no file names.
    const listed = await page.$$eval('#recordings-list [data-recording]', (nodes) => nodes.map((n) => [n.getAttribute('data-recording'), n.textContent]));
    assert.deepEqual(listed.map((l) => l[0]), [RECORDING, OLD_RECORDING]);
    assert.match(listed[0][1], /2024/);
    assert.ok(listed.every((l) => !l[1].includes('.ts')), JSON.stringify(listed));
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-recording')), RECORDING);
    commands.length = 0;
    await page.keyboard.press('Enter');
    if (await page.isVisible('#tv-dialog[open]')) {
      await page.waitForSelector(`#tv-dialog[open] [data-tv="${RENDERER.uuid}"]`);
      await page.keyboard.press('Enter');
    }
    const launched = await waitForCommand('cmd=play');
    assert.match(launched.text, new RegExp(`^cmd=play&PL&playcmd=PL=VLC&PL&playexe=PL=Local&PL&playparams=PL=Recordings/${RECORDING}&PL&`));
    assert.equal(launched.text.split('&PL&').length, 9);
    assert.equal(launched.answer, 'OK');
  };
  const playTile = (section, title) => async () => {
    await showSection(section);
    await page.locator('#tile-grid .tile-main').filter({ has: page.locator('.tile-title', { hasText: new RegExp(`^${title}$`) }) }).click();
    assert.equal((await waitForCommand('cmd=play')).answer, 'OK');
  };
  let deadTile = null;

  const scenarios = [
    {
      name: 'a launch: the intro, the TV starting, then playing with the time',
      act: playRecordingByKeyboard,
      steps: ['starting', 'tv-starting', 'playing'],
      async check(now, seen) {
        assert.equal(await rendererState(), 'PLAYING');
        assert.match(now.line, new RegExp(`^Playing on ${RENDERER.name} · \\d:\\d\\d / 0:${RECORDING_SECONDS}$`));
        assert.ok(now.toggle && now.stop);
        // The live picture keeps coming while the TV plays.
        const frames = () => page.$eval('#now-live-thumb', (n) => Number(n.getAttribute('data-frames')));
        const first = await frames();
        await sleep(1500);
        assert.ok(await frames() > first + 3, 'the Now on TV picture follows the TV');
        // Opened it is larger; a tap on it then fills the screen.
        const width = () => page.$eval('#now-picture', (n) => n.getBoundingClientRect().width);
        const small = await width();
        await page.click('#now-picture-button');
        await page.waitForSelector('#now-on-tv.large');
        assert.ok(await width() > small * 2, `${small}px opened to ${await width()}px`);
        if (shots) await page.screenshot({ path: path.join(shots, 'playing-large-1280.png') });
        await page.click('#now-picture-button');
        await page.waitForFunction(() => document.fullscreenElement && document.fullscreenElement.id === 'now-picture');
        await page.evaluate(() => document.exitFullscreen());
        await page.click('#now-smaller');
        await page.waitForSelector('#now-on-tv:not(.large)');
        if (shots) {
          for (const [width, height] of WIDTHS) {
            await page.setViewportSize({ width, height });
            await sleep(300);
            await page.screenshot({ path: path.join(shots, `playing-${width}.png`) });
          }
          await page.setViewportSize({ width: 1280, height: 720 });
        }
      }
    },
    {
      name: 'the TV stopped by its own control: Stopped',
      act: async () => { await rendererAction('Stop'); },
      steps: ['stopped'],
      async check(now) {
        assert.match(now.line, /^Stopped on UI Test TV · by the TV itself$/);
        assert.equal(now.toggle, true, 'the player itself still plays on the PC');
      }
    },
    {
      name: 'the same file again after that: the TV is told to play again',
      act: playRecordingByKeyboard,
      steps: ['starting', 'playing'],
      async check() {
        assert.equal(await rendererState(), 'PLAYING');
        // What is recorded while it plays is listed with its title.
        const played = /&PL&playname=PL=(.*?)&PL&/.exec(commandSent('cmd=play').text)[1];
        const before = await page.evaluate(() => window.MorvextApi.recordings());
        await page.click('[data-record="recordNowPressed"]');
        assert.equal((await waitForCommand('cmd=recordNowPressed')).answer, 'OK');
        await sleep(2500);
        await page.click('[data-record="stopPressed"]');
        assert.equal((await waitForCommand('cmd=stopPressed')).answer, 'OK');
        const made = (await page.evaluate(() => window.MorvextApi.recordings())).filter((r) => !before.some((b) => b.name === r.name));
        assert.equal(made.length, 1, JSON.stringify(made));
        assert.equal(made[0].title, played);
        assert.ok(made[0].lengthMs > 1000, JSON.stringify(made[0]));
        assert.equal((await page.evaluate((n) => window.MorvextApi.deleteRecording(n), made[0].name)).result, 'ok');
      }
    },
    {
      name: 'the end of a file: Ended everywhere',
      act: playTile('home', 'Intro clip'),
      steps: ['ended'],
      async check(now) {
        assert.equal(now.toggle, false, 'nothing to pause once it has ended');
        assert.equal(now.stop, true);
        assert.equal(now.alert, '');
        assert.equal(await page.getAttribute('#play-pause', 'title'), 'It has ended: pick the tile again to play it once more.');
      }
    },
    {
      name: 'an address that cannot be opened: Failed, with an alert',
      async act() {
        deadTile = await addRemoteTile('music', 'Dead Radio', 'http://127.0.0.1:9/nothing-here.mp3');
        await playTile('music', 'Dead Radio')();
      },
      steps: ['failed'],
      async check(now) {
        assert.match(now.alert, /^The address could not be opened\. Check that the PC is online/);
        assert.equal(now.toggle, false);
      }
    },
    {
      name: 'Stop: the stream to the TV ends',
      async act() {
        commands.length = 0;
        await page.click('#stop-tv');
        const stop = await waitForCommand('cmd=play');
        assert.equal(stop.text, launchText({}, `STOP_${RENDERER.uuid}`));
        assert.equal(stop.answer, 'OK');
      },
      steps: ['stopped'],
      async check(now) {
        assert.equal(now.stop, false);
        assert.equal(now.alert, '');
      }
    }
  ];
  for (const scenario of scenarios) {
    try {
      commands.length = 0;
      await scenario.act();
      const { seen, now } = await watchPhases(scenario.steps[scenario.steps.length - 1]);
      assertInOrder(seen, scenario.steps);
      // The first look shows the state before the act.
      if (!scenario.steps.includes('failed')) assert.ok(!seen.slice(1).some((s) => s.phase === 'failed'), JSON.stringify(seen));
      await scenario.check(now, seen);
      console.log(`# ${scenario.name}: ${seen.map((s) => `${s.phase} ${(s.at / 1000).toFixed(1)} s`).join(', ')}`);
    } catch (error) {
      error.message = `${scenario.name}: ${error.message}`;
      throw error;
    }
  }
  if (deadTile) await removeTile('music', 'Dead Radio', deadTile);
});

// A save answers the place and title of the tile that now stands there.
function assertSaved(saved, section, title) {
  const index = /&PL&id=PL=(\d+)&PL&/.exec(saved.text)[1];
  assert.deepEqual(JSON.parse(saved.answer), { result: 'ok', id: index, cat: section, title });
}

// Adds a remote-media tile through the dialog; returns the saved command.
async function addRemoteTile(section, title, address) {
  await showSection(section);
  await page.click('#add-tile-button');
  await page.check('#add-kinds input[value="remote"]');
  await page.fill('#add-address', address);
  await page.fill('#add-name', title);
  await page.click('#add-submit');
  await page.waitForFunction(() => !document.getElementById('add-dialog').open);
  const saved = await waitForCommand('cmd=saveTile');
  assertSaved(saved, section, title);
  await page.waitForFunction((t) => [...document.querySelectorAll('.tile-title')].some((n) => n.textContent === t), title);
  return saved;
}

// Removes a tile with the keyboard: Delete on the focused tile, then confirm.
async function removeTile(section, title, saved) {
  commands.length = 0;
  await showSection(section);
  await page.locator('.tile-main', { hasText: title }).focus();
  await page.keyboard.press('Delete');
  await page.waitForSelector('#confirm-dialog[open]');
  await page.click('#confirm-ok');
  const removed = await waitForCommand('cmd=deleteTile');
  const index = /&PL&id=PL=(\d+)&PL&/.exec(saved.text)[1];
  assert.equal(removed.text, `cmd=deleteTile&PL&id=PL=${index}&PL&cat=PL=${section}`);
  assert.equal(removed.answer, '{"result":"ok"}');
  await page.waitForFunction((t) => ![...document.querySelectorAll('.tile-title')].some((n) => n.textContent === t), title);
}

test('a remote-media tile with a picture address is saved in the user tile file and removed again', async () => {
  const before = await sectionDocument('music');
  await showSection('music');
  await page.click('#add-tile-button');
  await page.check('#add-kinds input[value="remote"]');
  await page.fill('#add-address', 'http://127.0.0.1:9/ui-test-stream.mp3');
  // The tile file keeps ASCII only: the accent is dropped, the word stays.
  await page.fill('#add-name', 'Caf\u00e9 Test Radio');
  // Without a picture address the preview is the made picture.
  assert.equal(await page.textContent('#add-picture-preview .tile-generated'), 'CT');
  await page.fill('#add-picture', 'http://127.0.0.1:9/poster.jpg');
  await page.click('#add-submit');
  await page.waitForFunction(() => !document.getElementById('add-dialog').open);

  const saved = await waitForCommand('cmd=saveTile');
  assert.equal(saved.text, `cmd=saveTile&PL&id=PL=${before.tiles.length}&PL&cat=PL=music&PL&exe=PL=Remote` +
    '&PL&cmd=PL=VLC&PL&name=PL=Cafe Test Radio&PL&params=PL=http://127.0.0.1:9/ui-test-stream.mp3' +
    '&PL&image=PL=http://127.0.0.1:9/poster.jpg');
  assertSaved(saved, 'music', 'Cafe Test Radio');
  await page.waitForFunction(() => [...document.querySelectorAll('.tile-title')].some((n) => n.textContent === 'Cafe Test Radio'));
  assert.ok(morvext.userTiles().includes('Remote Media:\n"Cafe Test Radio"\n"http://127.0.0.1:9/ui-test-stream.mp3"\n' +
    '"http://127.0.0.1:9/poster.jpg"\n" "\n"userContent"\n'), morvext.userTiles());
  // The picture does not load: the tile shows the made one instead.
  await page.waitForFunction(() => [...document.querySelectorAll('.tile')].some((n) =>
    n.textContent.includes('Cafe Test Radio') && n.querySelector('.tile-generated')));

  await removeTile('music', 'Cafe Test Radio', saved);
  assert.ok(!morvext.userTiles().includes('Cafe Test Radio'));
  assert.deepEqual((await sectionDocument('music')).tiles.map((t) => t.title), before.tiles.map((t) => t.title));
});

test('without a desktop on the PC the add dialog says so and takes a typed path', async () => {
  await showSection('movies');
  await page.click('#add-tile-button');
  await page.waitForFunction(() => document.getElementById('add-choose-file').disabled);
  assert.match(await page.textContent('#add-file-note'), /needs the PC's desktop.+Type the file's path/);
  await page.click('#add-submit');
  assert.equal(await page.textContent('#add-error'), "Type the file's path on the PC.");
  await page.fill('#add-path', 'films/relative.mp4');
  await page.click('#add-submit');
  assert.match(await page.textContent('#add-error'), /beginning with "\/"/);
  // A path to nothing is refused, and the dialog says so.
  await page.fill('#add-path', '/srv/media/Summer_holiday.mp4');
  await page.click('#add-submit');
  await page.waitForFunction(() => /No such file/.test(document.getElementById('add-error').textContent));
  assert.ok(await page.evaluate(() => document.getElementById('add-dialog').open));
  assert.equal(await page.$$eval('#toasts .toast.ok', (nodes) => nodes.length), 0, 'nothing said to be added');
  assert.equal(commandSent('cmd=saveTile').answer, '{"result":"refused","reason":"No such file"}');
  commands.length = 0;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'morvext-ui-films-'));
  const film = path.join(folder, 'Summer_holiday.mp4');
  fs.writeFileSync(film, '');
  await page.fill('#add-path', film);
  await page.click('#add-submit');
  await page.waitForFunction(() => !document.getElementById('add-dialog').open);
  fs.rmSync(folder, { recursive: true, force: true });
  const saved = await waitForCommand('cmd=saveTile');
  assert.ok(saved.text.endsWith(`&PL&cat=PL=movies&PL&exe=PL=Local&PL&cmd=PL=VLC&PL&name=PL=Summer holiday&PL&params=PL=${film}&PL&image=PL= `), saved.text);
  assertSaved(saved, 'movies', 'Summer holiday');
  await page.waitForFunction(() => [...document.querySelectorAll('.tile')].some((n) =>
    n.textContent.includes('Summer holiday') && n.querySelector('.tile-generated').textContent === 'SH'));
  await removeTile('movies', 'Summer holiday', saved);

  // A typed path to a film gets the picture made of the film.
  const index = (await sectionDocument('movies')).tiles.length;
  const filmFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'morvext-ui-film-'));
  const realFilm = path.join(filmFolder, 'typed.mp4');
  const made = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=3',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', realFilm]);
  assert.equal(made.status, 0, String(made.stderr));
  const answer = await page.evaluate((t) => window.MorvextApi.saveTile(t),
    { index, section: 'movies', location: 'Local', cmd: 'VLC', title: 'Typed Film', params: realFilm, image: ' ' });
  fs.rmSync(filmFolder, { recursive: true, force: true });
  assert.equal(answer.result, 'ok');
  const typed = (await sectionDocument('movies')).tiles[index];
  assert.match(typed.image, /^THUMB-\d+\.png$/, JSON.stringify(typed));
  assert.match(await morvext.get(`/${typed.image}`), /^\x89PNG/);
  assert.equal((await page.evaluate((n) => window.MorvextApi.deleteTile(n, 'movies'), index)).result, 'ok');
});

test('a tile is changed in the add dialog and stays in its place', async () => {
  const before = await sectionDocument('tv');
  const tile = { index: before.tiles.length, section: 'tv', location: 'Remote', cmd: 'VLC', title: 'Old Radio',
    params: 'http://127.0.0.1:9/old.mp3', image: ' ' };
  assert.equal((await page.evaluate((t) => window.MorvextApi.saveTile(t), tile)).result, 'ok');
  await showSection('tv');
  const box = page.locator('#tile-grid .tile').filter({ has: page.locator('.tile-title', { hasText: /^Old Radio$/ }) });
  // The E key opens it as the pencil does.
  await box.locator('.tile-main').focus();
  await page.keyboard.press('e');
  await page.waitForSelector('#add-dialog[open]');
  assert.equal(await page.textContent('#add-title'), 'Change the tile');
  assert.equal(await page.inputValue('#add-name'), 'Old Radio');
  assert.equal(await page.inputValue('#add-address'), 'http://127.0.0.1:9/old.mp3');
  assert.ok(await page.isChecked('#add-kinds input[value="remote"]'));
  assert.ok(await page.isDisabled('#add-section'));
  await page.fill('#add-name', 'New Radio');
  await page.fill('#add-address', 'http://127.0.0.1:9/new.mp3');
  await page.fill('#add-picture', 'http://127.0.0.1:9/new.jpg');
  commands.length = 0;
  await page.click('#add-submit');
  await page.waitForFunction(() => !document.getElementById('add-dialog').open);
  const saved = await waitForCommand('cmd=saveTile');
  assert.equal(saved.text, `cmd=saveTile&PL&id=PL=${tile.index}&PL&cat=PL=tv&PL&exe=PL=Remote&PL&cmd=PL=VLC` +
    '&PL&name=PL=New Radio&PL&params=PL=http://127.0.0.1:9/new.mp3&PL&image=PL=http://127.0.0.1:9/new.jpg');
  await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast.ok b')].some((n) => n.textContent === 'Saved \u201cNew Radio\u201d'));
  const after = await sectionDocument('tv');
  assert.deepEqual(after.tiles.map((t) => t.title.trim()), [...before.tiles.map((t) => t.title.trim()), 'New Radio']);
  assert.ok(!morvext.userTiles().includes('Old Radio'), morvext.userTiles());
  // Opened again for adding, the dialog is empty and adds.
  await page.click('#add-tile-button');
  assert.equal(await page.textContent('#add-title'), 'Add a tile');
  assert.equal(await page.inputValue('#add-name'), '');
  assert.ok(!(await page.isDisabled('#add-section')));
  await page.click('#add-cancel');
  assert.equal((await page.evaluate((n) => window.MorvextApi.deleteTile(n, 'tv'), tile.index)).result, 'ok');
});

test('recordings are listed with their title and length and deleted only after asking', async () => {
  const name = '_2024-05-02-08-00-00.ts';
  const folder = path.join(morvext.program, 'Recordings');
  fs.copyFileSync(path.join(folder, RECORDING), path.join(folder, name));
  fs.writeFileSync(path.join(folder, `${name}.title`), 'Morning News\n');
  await showSection('home');
  await page.click('.tile[data-kind="recordings"] .tile-main');
  await page.waitForSelector(`#recordings-list [data-recording="${name}"]`);
  const row = await page.textContent(`#recordings-list [data-recording="${name}"]`);
  assert.match(row, /^Morning News/);
  assert.match(row, /2024/);
  assert.match(row, new RegExp(`0:${RECORDING_SECONDS - 1}|0:${RECORDING_SECONDS}`));
  // Kept after "Keep it"; deleted after "Delete".
  await page.click(`[data-delete-recording="${name}"]`);
  await page.waitForSelector('#confirm-dialog[open]');
  assert.match(await page.textContent('#confirm-text'), /Morning News/);
  await page.click('#confirm-dialog button[value="cancel"]');
  assert.ok(fs.existsSync(path.join(folder, name)));
  assert.equal(commandSent('cmd=deleteRecording'), undefined);
  await page.click(`[data-delete-recording="${name}"]`);
  await page.click('#confirm-ok');
  const deleted = await waitForCommand('cmd=deleteRecording');
  assert.equal(deleted.text, `cmd=deleteRecording&PL&name=PL=${name}`);
  assert.equal(deleted.answer, '{"result":"ok"}');
  await page.waitForFunction((n) => !document.querySelector(`#recordings-list [data-recording="${n}"]`) &&
    document.querySelector('#recordings-list [data-recording]'), name);
  assert.ok(!fs.existsSync(path.join(folder, name)) && !fs.existsSync(path.join(folder, `${name}.title`)));
  // A name the list does not hold deletes nothing.
  const answer = await page.evaluate(() => window.MorvextApi.deleteRecording('../morvext.conf').then(() => 'ok', (e) => e.message));
  assert.match(answer, /no such recording/);
  assert.ok(fs.existsSync(path.join(morvext.program, 'morvext.conf')));
});

// The rows of the section's tiles, and those whole in view above the dock
// at the page's first scroll position.
function tileRows() {
  const dockTop = document.getElementById('dock').getBoundingClientRect().top;
  const all = new Set();
  const shown = new Set();
  for (const tile of document.querySelectorAll('#tile-grid .tile')) {
    const box = tile.getBoundingClientRect();
    all.add(Math.round(box.top));
    if (box.top >= 0 && box.bottom <= dockTop + 1) shown.add(Math.round(box.top));
  }
  return { all: all.size, shown: shown.size };
}

// Text boxes of the page that do not show their whole text.
function cutTexts() {
  return [...document.querySelectorAll('.tile-kind, .tile-title, .tile-line, .tab, .tv-chip .tv-name, .button, .now-title')]
    .filter((n) => n.offsetParent && n.scrollWidth > n.clientWidth + 1)
    .map((n) => n.textContent.trim());
}

test('a phone keeps two rows of tiles in view, a tablet cuts nothing, and the dialog\'s message stands above its buttons', async () => {
  // The test network's own TV stays listed: it may have been found already.
  const devices = [{ label: RENDERER.name, id: RENDERER.uuid }, { label: 'Lounge TV', id: 'uuid:lounge', playing: true }];
  await fakeDocuments({
    devices, vlcState: 'Playing', mediaType: 'Movie',
    tvs: { 'uuid:lounge': { transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 9000, state: 'playing' } },
    output: { renderer: 'uuid:lounge', started: true, rendererPlaying: true, channel: 'player', tvRead: true, playAfterIntro: false },
    player: { state: 'Playing', kind: 'Movie', local: true, pictures: true, timeMs: 65000, lengthMs: 5400000 }
  });
  await page.waitForSelector('#now-on-tv[data-phase="playing"]');
  const layouts = [
    { what: 'phone', width: 390, height: 844, rows: 2 },
    { what: 'phone, large text', width: 390, height: 844, sofa: true, rows: 2 },
    { what: 'small phone', width: 360, height: 740, rows: 2 },
    { what: 'tablet upright', width: 768, height: 1024, rows: 2, uncut: true },
    { what: 'tablet', width: 1024, height: 768, rows: 1, uncut: true },
    { what: 'tablet, large text', width: 1024, height: 768, sofa: true, rows: 1, uncut: true },
    { what: 'desktop', width: 1920, height: 1080, rows: 2, uncut: true }
  ];
  const figures = [];
  for (const layout of layouts) {
    await page.setViewportSize({ width: layout.width, height: layout.height });
    await page.evaluate((sofa) => document.documentElement.classList.toggle('sofa', sofa), !!layout.sofa);
    await showSection('movies');
    await page.evaluate(() => { window.scrollTo(0, 0); document.getElementById('content').scrollTop = 0; });
    await sleep(150);
    const { all, shown: rows } = await page.evaluate(tileRows);
    const dockShare = await page.evaluate(() => document.getElementById('dock').getBoundingClientRect().height / innerHeight);
    figures.push(`${layout.what} ${layout.width} x ${layout.height}: ${rows} of ${all} rows of tiles in view, dock ${Math.round(dockShare * 100)} %`);
    if (shots) await page.screenshot({ path: path.join(shots, `layout-${layout.width}x${layout.height}${layout.sofa ? '-sofa' : ''}.png`) });
    assert.ok(rows >= Math.min(layout.rows, all), `${layout.what}: ${rows} of ${all} rows of tiles in view`);
    if (layout.uncut) {
      for (const key of ['home', 'movies', 'apps']) {
        await showSection(key);
        assert.deepEqual(await page.evaluate(cutTexts), [], `${layout.what}, ${key}: texts cut`);
      }
    }

    // The add dialog's message is seen whole, not under its buttons.
    await page.click('#add-tile-button');
    await page.check('#add-kinds input[value="remote"]');
    await page.click('#add-submit');
    const message = await page.evaluate(() => {
      const box = document.getElementById('add-error').getBoundingClientRect();
      const at = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return { shown: box.height > 0 && box.top >= 0 && box.bottom <= innerHeight, onTop: at && at.id === 'add-error' };
    });
    assert.deepEqual(message, { shown: true, onTop: true }, layout.what);
    await page.click('#add-cancel');
  }
  console.log(figures.join('\n'));

  // On the phone the compact bar opens into the whole Now on TV place.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.evaluate(() => document.documentElement.classList.remove('sofa'));
  assert.ok(!(await page.isVisible('[data-record="recordNowPressed"]')));
  assert.ok(await page.isVisible('#play-pause'));
  await page.click('#now-expand');
  assert.equal(await page.getAttribute('#now-expand', 'aria-expanded'), 'true');
  for (const selector of ['[data-record="recordNowPressed"]', '[data-player="vlcRWND"]', '#stop-tv']) {
    assert.ok(await page.isVisible(selector), selector);
  }
  await page.click('#now-expand');
  assert.ok(!(await page.isVisible('#stop-tv')));

  // What the live picture is, in words; a change of state said politely.
  assert.equal(await page.getAttribute('#now-picture-button', 'aria-label'), 'The TV picture: show it larger');
  assert.equal(await page.getAttribute('#now-announce', 'aria-live'), 'polite');
  assert.match(await page.textContent('#now-announce'), /Playing on Lounge TV$/);
  await page.unroute('**/devices.json');
  await page.unroute('**/renderers.json');
  await fakeDocuments({
    devices, vlcState: 'Paused', mediaType: 'Movie',
    tvs: { 'uuid:lounge': { transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 9000 } },
    output: { renderer: 'uuid:lounge', started: true, rendererPlaying: true, channel: 'player' },
    player: { state: 'Paused', kind: 'Movie', local: true, pictures: true, timeMs: 66000, lengthMs: 5400000 }
  });
  await page.waitForFunction(() => /Paused on Lounge TV$/.test(document.getElementById('now-announce').textContent));
});

test('a TV that was found and went away says so, not that none was found', async () => {
  let listed = true;
  const devices = () => (listed ? [{ label: 'Lounge TV', id: 'uuid:lounge' }] : []);
  await page.route('**/devices.json', (route) => route.fulfill({ status: 202, contentType: 'application/json', body: devicesDocument({ devices: devices() }) }));
  await page.route('**/renderers.json', (route) => route.fulfill({ status: 202, contentType: 'application/json', body: renderersDocument({ devices: devices() }) }));
  await page.waitForSelector('[data-tv-chip="uuid:lounge"]');
  listed = false;
  await page.waitForFunction(() => !document.querySelector('[data-tv-chip="uuid:lounge"]'));
  // The test network's own TV may have been seen before the documents
  // were replaced.
  assert.match(await page.textContent('#tv-note'), /^(UI Test TV, )?Lounge TV went away\. Switch (it|them) on/);
  await showSection('home');
  await page.click('.tile[data-kind="local"] .tile-main');
  assert.match(await page.textContent('#tv-dialog-list'), /^(UI Test TV, )?Lounge TV went away\./);
});

test('the player controls act only where the player can, and send their commands', async () => {
  await page.waitForFunction(() => document.getElementById('record-state').textContent === 'not recording', null, { timeout: 30000 });
  await page.click('[data-record="recordNowPressed"]');
  assert.equal((await waitForCommand('cmd=recordNowPressed')).answer, 'OK');
  await page.waitForFunction(() => document.getElementById('record-state').textContent === 'recording');
  await page.click('[data-record="stopPressed"]');
  assert.equal((await waitForCommand('cmd=stopPressed')).answer, 'OK');
  await page.waitForFunction(() => document.getElementById('record-state').textContent === 'not recording');

  // Nothing plays: nothing to press.
  assert.deepEqual(await page.$$eval('#now-on-tv .now-controls button', (nodes) => nodes.map((n) => n.disabled)), [true, true, true, true]);

  // A local file plays on a TV: pause, wind, stop.
  const devices = [{ label: 'Kitchen TV', id: 'uuid:kitchen' }, { label: 'Lounge TV', id: 'uuid:lounge', playing: true }];
  const playing = (state) => fakeDocuments({
    devices, vlcState: state, mediaType: 'Movie',
    tvs: { 'uuid:lounge': { transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 9000 } },
    output: { renderer: 'uuid:lounge', started: true, rendererPlaying: true, channel: 'player' },
    player: { state, kind: 'Movie', local: true, pictures: true, timeMs: 65000, lengthMs: 5400000 }
  });
  await playing('Playing');
  await page.waitForSelector('#now-on-tv[data-phase="playing"]');
  assert.deepEqual(await page.$$eval('.tv-chip', (nodes) => nodes.map((n) => [n.querySelector('.tv-name').textContent, n.querySelector('.tv-status').textContent])),
    [['Kitchen TV', 'Ready'], ['Lounge TV', 'Playing']]);
  assert.equal(await page.textContent('#now-state'), 'Playing on Lounge TV · 1:05 / 1:30:00');
  for (const [selector, word] of [['#play-pause', 'vlcPAUSE'], ['[data-player="vlcRWND"]', 'vlcRWND'], ['[data-player="vlcFFWD"]', 'vlcFFWD']]) {
    commands.length = 0;
    await page.click(selector);
    assert.equal((await waitForCommand('cmd=vlc')).text, `cmd=${word}&playon=uuid:lounge`);
  }
  await page.unroute('**/devices.json');
  await page.unroute('**/renderers.json');
  await playing('Paused');
  await page.waitForSelector('#now-on-tv[data-phase="paused"]');
  assert.equal(await page.getAttribute('#play-pause', 'aria-label'), 'Play');
  assert.equal(await page.isDisabled('[data-player="vlcFFWD"]'), true);
  commands.length = 0;
  await page.click('#play-pause');
  assert.equal((await waitForCommand('cmd=vlc')).text, 'cmd=vlcPLAY&playon=uuid:lounge');
  assert.equal(await page.getAttribute('#stop-tv', 'data-stop-tv'), 'uuid:lounge');
});

// Two TVs on two outputs: each chip says its own state, Now on TV lists the
// other TV with its own Pause/Play and Stop, which name that TV, and once
// it stops the first TV is still shown playing.
test('two TVs play at once: each is shown, named in its commands, and stopping one leaves the other', async () => {
  const devices = [{ label: 'Kitchen TV', id: 'uuid:kitchen', playing: true }, { label: 'Lounge TV', id: 'uuid:lounge', playing: true }];
  const lounge = { transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 9000, output: 1, channel: 'player', playerState: 'Playing', state: 'playing', reason: '' };
  const kitchen = { transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 5000, output: 2, channel: 'player', playerState: 'Paused', state: 'playing', reason: '' };
  const documents = (kitchenEntry) => fakeDocuments({
    devices, vlcState: 'Playing', mediaType: 'Movie',
    tvs: { 'uuid:lounge': lounge, 'uuid:kitchen': kitchenEntry },
    output: { renderer: 'uuid:lounge', started: true, rendererPlaying: true, channel: 'player' },
    player: { state: 'Playing', kind: 'Movie', local: true, pictures: true, timeMs: 65000, lengthMs: 5400000 }
  });
  const chips = () => page.$$eval('.tv-chip', (nodes) => nodes.map((n) => [n.querySelector('.tv-name').textContent, n.querySelector('.tv-status').textContent]));
  await documents(kitchen);
  await page.waitForSelector('#now-others .now-other[data-tv="uuid:kitchen"][data-phase="paused"]');
  // Lounge TV's output was seen to start: TV starting until it has caught up.
  await page.waitForSelector('#now-on-tv[data-phase="playing"]');
  assert.deepEqual(await chips(), [['Kitchen TV', 'Paused'], ['Lounge TV', 'Playing']]);
  assert.match(await page.textContent('#now-others'), /Paused on Kitchen TV/);

  commands.length = 0;
  await page.click('#now-others [aria-label="Play on Kitchen TV"]');
  assert.equal((await waitForCommand('cmd=vlc')).text, 'cmd=vlcPLAY&playon=uuid:kitchen');
  commands.length = 0;
  await page.click('#now-others [aria-label="Stop Kitchen TV"]');
  assert.match((await waitForCommand('cmd=play')).text, /&playon=PL=STOP_uuid:kitchen$/);

  await page.unroute('**/devices.json');
  await page.unroute('**/renderers.json');
  await documents({ ...kitchen, output: -1, channel: '', playerState: '', state: 'stopped', transportState: 'STOPPED' });
  await page.waitForFunction(() => document.getElementById('now-others').hidden);
  assert.deepEqual(await chips(), [['Kitchen TV', 'Ready'], ['Lounge TV', 'Playing']]);
  assert.equal(await page.getAttribute('#now-on-tv', 'data-phase'), 'playing');
  assert.equal(await page.getAttribute('#stop-tv', 'data-stop-tv'), 'uuid:lounge');
  await page.unroute('**/devices.json');
  await page.unroute('**/renderers.json');
});

test('the seek bar shows position and length and winds; Start over, subtitles and volume send their commands; a live stream cannot be wound', async () => {
  const devices = [{ label: 'Lounge TV', id: 'uuid:lounge', playing: true }];
  const film = (player) => fakeDocuments({
    devices, vlcState: 'Playing', mediaType: 'Movie',
    tvs: { 'uuid:lounge': { transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 9000 } },
    output: { renderer: 'uuid:lounge', started: true, rendererPlaying: true, channel: 'player' },
    player: { state: 'Playing', kind: 'Movie', pictures: true, ...player }
  });
  await film({ local: false, seekable: true, canPause: true, timeMs: 19000, lengthMs: 120000, resumedFromMs: 19000,
    volume: 60, audioTracks: ['English', 'Deutsch'], audioTrack: -1, subtitles: ['English', 'film.srt'], subtitle: -1 });
  await page.waitForSelector('#now-media:not([hidden])');
  assert.equal(await page.textContent('#now-seek-elapsed'), '0:19');
  assert.equal(await page.textContent('#now-seek-length'), '2:00');
  assert.match(await page.getAttribute('#now-start-over', 'title'), /^Continued from 0:19/);
  assert.equal(await page.isHidden('#now-volume'), true);
  await page.click('#now-media-more');
  assert.equal(await page.inputValue('#now-volume'), '60');
  assert.equal(await page.isHidden('#now-audio-track'), false);
  // A network film pauses like a file.
  assert.equal(await page.getAttribute('#play-pause', 'data-word'), 'vlcPAUSE');
  const sent = [
    ['#now-seek', async () => page.$eval('#now-seek', (bar) => {
      bar.value = '90000';
      bar.dispatchEvent(new Event('input'));
      bar.dispatchEvent(new Event('change'));
    }), 'cmd=vlcSEEK&PL&ms=PL=90000'],
    ['#now-start-over', async () => page.click('#now-start-over'), 'cmd=vlcSTARTOVER'],
    ['#now-subtitle', async () => page.selectOption('#now-subtitle', '1'), 'cmd=vlcTRACKS&PL&audio=PL=-1&PL&subtitle=PL=1'],
    ['#now-volume', async () => page.$eval('#now-volume', (bar) => {
      bar.value = '35';
      bar.dispatchEvent(new Event('change'));
    }), 'cmd=vlcVOLUME&PL&percent=PL=35']
  ];
  for (const [what, act, text] of sent) {
    commands.length = 0;
    await act();
    assert.equal((await waitForCommand('cmd=vlc')).text, text, what);
  }
  await page.unroute('**/devices.json');
  await page.unroute('**/renderers.json');
  // A live stream: no length, nothing to wind or pause.
  await film({ local: false, seekable: false, canPause: false, timeMs: 50000, lengthMs: 0, subtitles: [] });
  await page.waitForSelector('#now-seek[disabled]');
  assert.equal(await page.textContent('#now-seek-length'), 'live');
  assert.equal(await page.isHidden('#now-start-over'), true);
  assert.equal(await page.isHidden('#now-subtitle'), true);
  assert.equal(await page.isDisabled('[data-player="vlcFFWD"]'), true);
  assert.match(await page.getAttribute('[data-player="vlcFFWD"]', 'title'), /live stream cannot be paused or wound/);
  await page.unroute('**/devices.json');
  await page.unroute('**/renderers.json');
  // A web page has its volume, and no seek bar or tracks; its title is the
  // server's, though this page never pressed it.
  const weather = { title: 'Weather', image: '', kind: 'web', media: 'http://weather.example/', launch: 9 };
  await fakeDocuments({
    devices, vlcState: 'Stopped', mediaType: 'None',
    tvs: { 'uuid:lounge': { transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 9000, output: 1, state: 'playing', tile: weather } },
    output: { renderer: 'uuid:lounge', started: true, rendererPlaying: true, channel: 'web', tvRead: true, playAfterIntro: false, tile: weather, volume: 40 },
    web: { browser: true, pictures: true }
  });
  await page.waitForFunction(() => document.getElementById('now-title').textContent === 'Weather');
  await page.waitForSelector('#now-media:not([hidden])');
  assert.equal(await page.isHidden('#now-seek'), true);
  assert.equal(await page.isHidden('#now-subtitle'), true);
  assert.equal(await page.inputValue('#now-volume'), '40');
  commands.length = 0;
  await page.$eval('#now-volume', (bar) => {
    bar.value = '55';
    bar.dispatchEvent(new Event('change'));
  });
  assert.equal((await waitForCommand('cmd=vlc')).text, 'cmd=vlcVOLUME&PL&percent=PL=55');
  await page.unroute('**/devices.json');
  await page.unroute('**/renderers.json');
});

test('a recording that could not be saved says why', async () => {
  const reason = 'The recording could not be saved: the disk is full';
  await page.route('**/API/**', (route) => route.fulfill({ status: 202, contentType: 'text/html', body: `FAIL: ${reason}` }));
  await page.click('[data-record="stopPressed"]');
  await page.waitForFunction((text) => [...document.querySelectorAll('#toasts .toast.error span')]
    .some((n) => n.textContent === text), reason, { timeout: 10000 });
  assert.equal(await page.$$eval('#toasts .toast.ok', (nodes) => nodes.length), 0, 'no success said');
});

test('a refused launch and a silent server are shown as failures', async () => {
  const devices = [{ label: 'Test TV', id: 'uuid:test-tv' }];
  await fakeDocuments({ devices });
  await page.route('**/API/**', (route) => route.fulfill({ status: 202, contentType: 'text/html', body: '500' }));
  await showSection('home');
  await page.click('.tile[data-kind="local"] .tile-main');
  await page.click('#tv-dialog [data-tv="uuid:test-tv"]');
  await page.waitForSelector('#now-on-tv[data-phase="failed"]');
  assert.match(await page.textContent('#now-alert'), /^Morvext refused to start it\. The reason is in Morvext's log on the PC\./);
  assert.equal((await shown('uuid:test-tv')).chipText, 'Failed');

  await page.unroute('**/devices.json');
  await page.unroute('**/renderers.json');
  await page.route('**/devices.json', (route) => route.abort('connectionrefused'));
  await page.route('**/renderers.json', (route) => route.abort('connectionrefused'));
  await page.waitForFunction(() => /not answering/.test(document.getElementById('tv-note').textContent));
  assert.match(await page.textContent('#now-alert'), /^Morvext is not answering\./);
  assert.equal(await page.$$eval('.tv-chip', (nodes) => nodes.length), 0);
});

// A page of another origin, served by a second local server on another port
// of the same address (so the browser even counts it "same-site" and sends
// the cookie along): it tries what a hostile page would.
function startForeignSite(morvextPort, websocketPort, deleteText) {
  const script = `
    window.done = (async () => {
      const result = {};
      await fetch('http://127.0.0.1:${morvextPort}/API/' + btoa(${JSON.stringify(deleteText)}), { mode: 'no-cors' })
        .then(() => { result.fetch = 'sent'; }, () => { result.fetch = 'failed'; });
      result.socket = await new Promise((resolve) => {
        const socket = new WebSocket('ws://127.0.0.1:${websocketPort}/', 'morvext-thumbstream-protocol');
        socket.onopen = () => { socket.close(); resolve('opened'); };
        socket.onerror = () => resolve('refused');
      });
      return result;
    })();`;
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(`<!DOCTYPE html><html><body><script>${script}</script></body></html>`);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('a page of another origin cannot remove a tile or open a picture stream; the interface can, and reloads on a 403', async () => {
  const tile = { index: (await sectionDocument('apps')).tiles.length, section: 'apps', location: 'Remote',
    cmd: 'CHROME', title: 'Guarded Tile', params: 'http://127.0.0.1:9/guarded.html', image: ' ' };
  assert.equal((await page.evaluate((t) => window.MorvextApi.saveTile(t), tile)).result, 'ok');
  assert.ok(morvext.userTiles().includes('"Guarded Tile"'), morvext.userTiles());

  const deleteText = `cmd=deleteTile&PL&id=PL=${tile.index}&PL&cat=PL=apps`;
  const foreign = await startForeignSite(morvext.httpPort, morvext.websocketPort, deleteText);
  const other = await browser.context.newPage();
  try {
    await other.goto(`http://127.0.0.1:${foreign.address().port}/`);
    const result = await other.evaluate(() => window.done);
    assert.deepEqual(result, { fetch: 'sent', socket: 'refused' });
    assert.ok(morvext.userTiles().includes('"Guarded Tile"'), 'the foreign page removed the tile');
  } finally {
    await other.close();
    foreign.close();
  }

  assert.equal((await page.evaluate(([i, s]) => window.MorvextApi.deleteTile(i, s), [tile.index, 'apps'])).result, 'ok');
  assert.ok(!morvext.userTiles().includes('"Guarded Tile"'), morvext.userTiles());

  // As after a restart of Morvext: the page's cookie is no longer the
  // token. Its next command is refused, the page loads again and works.
  // The polls must not bring a new cookie first (every answer to our own
  // host does), so they are held off, and one already under way may end.
  await page.route(/\/(devices|renderers)\.json/, (route) => route.abort());
  await sleep(500);
  await browser.context.clearCookies();
  await page.evaluate(() => { window.beforeReload = true; });
  const reloaded = page.waitForEvent('load');
  await page.evaluate(() => { window.MorvextApi.recordings().catch(() => {}); });
  await reloaded;
  assert.equal(await page.evaluate(() => window.beforeReload), undefined);
  await page.waitForSelector('#tile-grid .tile-main');
  assert.ok(Array.isArray(await page.evaluate(() => window.MorvextApi.recordings())));
  assert.ok((await browser.context.cookies()).some((c) => c.name === 'morvext_token' && c.httpOnly && c.sameSite === 'Strict'));
});
