// Renders the PNG pictures of the interface from their SVG sources with the
// system's Chromium (run by hand when a source changes; the PNGs are
// committed): node make-pictures.mjs
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './browser.mjs';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../ui');
// The recordings tile names this PNG in every section document.
const pictures = [{ source: 'images/tile-recordings.svg', target: 'images/providers/recordings.png', width: 320, height: 180, flat: '#a51f34' }];

const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  for (const picture of pictures) {
    // Flat colours instead of the gradients keep the PNG small.
    const svg = fs.readFileSync(path.join(ui, picture.source), 'utf8')
      .replace('fill="url(#g)"', `fill="${picture.flat}"`).replace(/<rect[^>]*url\(#h\)[^>]*\/>/, '');
    await page.setViewportSize({ width: picture.width, height: picture.height });
    await page.setContent(`<html><body style="margin:0">${svg.replace('<svg ', '<svg style="display:block" ')}</body></html>`);
    await page.screenshot({ path: path.join(ui, picture.target), clip: { x: 0, y: 0, width: picture.width, height: picture.height } });
    console.log(picture.target, fs.statSync(path.join(ui, picture.target)).size, 'bytes');
  }
} finally {
  await browser.close();
}
