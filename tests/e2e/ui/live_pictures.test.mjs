// The thumbnail requests of ui/live_pictures.js as the TV shown changes
// output, without a browser: output 1 keeps the plain request until another
// output was asked for, and is then named, since the server keeps a
// connection's output until a request names another.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = path.dirname(fileURLToPath(import.meta.url));
const context = { window: {}, document: {} };
vm.runInNewContext(fs.readFileSync(path.join(here, '../../../ui/live_pictures.js'), 'utf8'), context);
const { PictureStream } = context.window.MorvextLivePictures;

test('the thumbnail request names the output of the TV shown', () => {
  const stream = { request: 'justThumb' };
  const requests = [1, 0, 2, 2, 1, 0, 2].map((output) => {
    PictureStream.prototype.showOutput.call(stream, output);
    return stream.request;
  });
  assert.deepEqual(requests, ['justThumb', 'justThumb', 'justThumb2', 'justThumb2', 'justThumb1', 'justThumb1', 'justThumb2']);
});
