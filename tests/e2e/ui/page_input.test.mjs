// A web page on the TV, steered from a phone-sized page with a touch
// screen: a tap in the live picture focuses the page's search field, the
// keyboard button takes typing (accented letters too) and Enter, the mouse
// wheel and a finger's drag scroll the page. The page on the TV is the
// test's own, shown by Morvext's real off-screen browser; it reports what
// it got to the test's server. Runs inside the network namespace of
// run_in_namespace.sh (run_tests.sh page_input.test.mjs).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { startMorvext } from './morvext.mjs';

const RENDERER = { name: 'Input Test TV', uuid: '5b1e7a52-0c6d-4d0e-9a41-7e57c0ffee02', port: 49302 };
// The search field of the test page, in the page's 1280 x 720 coordinates.
const FIELD = { x: 300, y: 80 };

// A search field at the top of a page far taller than the window; what
// is searched for and how far the page is scrolled go to /report.
const SEARCH_PAGE = `<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;height:6000px;background:linear-gradient(#2040e0,#20c040)">
<input id="q" style="position:absolute;left:100px;top:60px;width:400px;height:40px;font-size:24px">
<script>
const report = (what, value) => fetch('/report?' + what + '=' + encodeURIComponent(value));
const field = document.getElementById('q');
field.addEventListener('keydown', (e) => { if (e.key === 'Enter') report('searched', field.value); });
field.addEventListener('focus', () => report('focused', 1));
let timer = 0;
addEventListener('scroll', () => { clearTimeout(timer); timer = setTimeout(() => report('scrolled', Math.round(scrollY)), 150); });
</script></body></html>`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let morvext;
let browser;
let renderer;
let rendererFolder;
let pages;
const reports = [];

function startRenderer() {
  rendererFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'morvext-input-renderer-'));
  const output = fs.openSync(path.join(rendererFolder, 'output.log'), 'w');
  renderer = spawn('gmediarender', ['-I', 'v0', '-p', String(RENDERER.port), '-f', RENDERER.name, '-u', RENDERER.uuid,
    '--gstout-videopipe', 'fakesink sync=true', '--gstout-audiopipe', 'fakesink sync=true'],
  { stdio: ['ignore', output, output] });
  fs.closeSync(output);
}

function startPages() {
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      const url = new URL(request.url, 'http://127.0.0.1');
      if (url.pathname === '/report') {
        for (const [what, value] of url.searchParams) reports.push({ what, value });
        response.end('ok');
        return;
      }
      const body = url.pathname === '/search.html' ? SEARCH_PAGE : '<!DOCTYPE html><html><body style="background:#806020"></body></html>';
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(body);
    });
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

async function reported(what, accept = () => true, seconds = 20) {
  for (let waited = 0; waited < seconds * 1000; waited += 100) {
    const found = reports.filter((r) => r.what === what && accept(r.value));
    if (found.length) return found[found.length - 1].value;
    await sleep(100);
  }
  assert.fail(`the page never reported "${what}" as expected; it reported ${JSON.stringify(reports)}`);
}

before(async () => {
  assert.ok(fs.existsSync('/sys/class/net/v0'), 'runs inside the namespace of run_in_namespace.sh');
  startRenderer();
  pages = await startPages();
  morvext = await startMorvext({
    settings: `dlna_interface = v0\nvendor_site = http://127.0.0.1:${pages.address().port}\n`
  });
  browser = await launchBrowser({ width: 390, height: 844 }, { hasTouch: true, isMobile: true });
});

after(async () => {
  if (browser) await browser.close();
  if (morvext) await morvext.stop();
  if (pages) await new Promise((resolve) => pages.close(resolve));
  if (renderer && renderer.exitCode === null) {
    const ended = new Promise((resolve) => renderer.once('exit', resolve));
    renderer.kill('SIGTERM');
    await ended;
  }
  if (rendererFolder) fs.rmSync(rendererFolder, { recursive: true, force: true });
});

test('a phone types into the web page on the TV and scrolls it', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${morvext.base}/index.html`);
  await page.waitForSelector(`[data-tv-chip="${RENDERER.uuid}"]`, { timeout: 60000 });
  const address = `http://127.0.0.1:${pages.address().port}/search.html`;
  const answer = await page.evaluate(([target, id]) => window.MorvextApi.launch(target, id).then(() => 'OK', (e) => String(e.message || e)),
    [{ cmd: 'CHROME', params: address, name: 'Search' }, RENDERER.uuid]);
  assert.equal(answer, 'OK');

  // Now on TV opened, the picture large: the web page itself.
  if (await page.isVisible('#now-expand')) await page.tap('#now-expand');
  await page.tap('#now-picture-button');
  const image = page.locator('#now-live-web-image');
  await page.waitForFunction(() => {
    const web = document.getElementById('now-live-web-image');
    return web && !web.hidden && Number(web.getAttribute('data-frames')) > 2;
  }, null, { timeout: 90000 });
  const box = await image.boundingBox();
  const onScreen = (at) => ({ x: box.x + at.x / 1280 * box.width, y: box.y + at.y / 720 * box.height });

  // A tap on the field focuses it in the page.
  const field = onScreen(FIELD);
  await page.touchscreen.tap(field.x, field.y);
  await reported('focused');

  // The keyboard button is there on a touch screen; what is typed then
  // reaches the field, and Enter searches.
  assert.ok(await page.isVisible('#now-keyboard'), 'the live picture has a keyboard button');
  await page.tap('#now-keyboard');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'now-key-field');
  await page.keyboard.type('Grüße wiki');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Enter');
  assert.equal(await reported('searched'), 'Grüße wik');

  // The wheel over the picture scrolls the page down.
  const middle = onScreen({ x: 640, y: 400 });
  await page.mouse.move(middle.x, middle.y);
  await page.mouse.wheel(0, 600);
  const afterWheel = Number(await reported('scrolled', (v) => Number(v) > 0));
  assert.ok(afterWheel >= 300, `the wheel scrolled the page by ${afterWheel} px`);

  // A finger dragged up the picture scrolls it further, and clicks nothing.
  const client = await page.context().newCDPSession(page);
  const touch = (type, y) => client.send('Input.dispatchTouchEvent', {
    type, touchPoints: type === 'touchEnd' ? [] : [{ x: middle.x, y }]
  });
  await touch('touchStart', middle.y + 60);
  for (let step = 1; step <= 12; step++) {
    await touch('touchMove', middle.y + 60 - step * 10);
    await sleep(20);
  }
  await touch('touchEnd');
  const afterDrag = Number(await reported('scrolled', (v) => Number(v) > afterWheel + 100));
  console.log(`scrolled by the wheel to ${afterWheel} px, by the finger to ${afterDrag} px`);
  await page.close();
});
