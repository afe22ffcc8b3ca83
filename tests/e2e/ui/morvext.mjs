// Starts a real Morvext from a copy of the staged program folder, with its
// own ports, settings, data folder and runtime folder, and stops it again.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export function programFolder() {
  return process.env.MORVEXT_PROGRAM_DIR || path.resolve(here, '../../../build/program');
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function startMorvext({ prepare, settings = '' } = {}) {
  const source = programFolder();
  if (!fs.existsSync(path.join(source, 'Morvext'))) {
    throw new Error(`no staged Morvext in ${source}: build the program folder first`);
  }
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'morvext-ui-'));
  const program = path.join(root, 'program');
  const data = path.join(root, 'data');
  const runtime = path.join(root, 'runtime');
  fs.cpSync(source, program, { recursive: true });
  // A log left by an earlier run in the staged folder must not pass for ours.
  fs.rmSync(path.join(program, 'morvext.log'), { force: true });
  fs.mkdirSync(data);
  fs.mkdirSync(runtime, { mode: 0o700 });
  const httpPort = await freePort();
  const websocketPort = await freePort();
  fs.writeFileSync(path.join(program, 'morvext.conf'),
    `http_port = ${httpPort}\nwebsocket_port = ${websocketPort}\nheadless = 1\n${settings}`);
  if (prepare) prepare(program);

  const env = { ...process.env, XDG_DATA_HOME: data, XDG_RUNTIME_DIR: runtime };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const output = fs.openSync(path.join(root, 'output.log'), 'w');
  const child = spawn(path.join(program, 'Morvext'), [], { cwd: program, env, stdio: ['ignore', output, output] });
  fs.closeSync(output);
  let exited = null;
  child.on('exit', (code, signal) => { exited = { code, signal }; });

  const instance = {
    root,
    program,
    dataFolder: path.join(data, 'Morvext'),
    httpPort,
    websocketPort,
    get: (target) => httpGet(httpPort, target),
    base: `http://127.0.0.1:${httpPort}`,
    log: () => readIfThere(path.join(program, 'morvext.log')),
    output: () => readIfThere(path.join(root, 'output.log')),
    userTiles: () => readIfThere(path.join(data, 'Morvext', 'uiconfig_defaultuser.txt')),
    async stop() {
      if (exited === null) {
        child.kill('SIGTERM');
        for (let waited = 0; exited === null && waited < 20000; waited += 100) await sleep(100);
        if (exited === null) {
          child.kill('SIGKILL');
          for (let waited = 0; exited === null && waited < 5000; waited += 100) await sleep(100);
        }
      }
      fs.rmSync(root, { recursive: true, force: true });
    }
  };

  // The web server starts after the content sync has unpacked the
  // interface, so a served index.html means the interface is in place.
  for (let waited = 0; ; waited += 200) {
    if (exited !== null) {
      const details = instance.output() + instance.log();
      await instance.stop();
      throw new Error(`Morvext ended during start-up (${JSON.stringify(exited)}):\n${details}`);
    }
    try {
      if ((await httpGet(httpPort, '/index.html')).includes('MORVEXT_PAGE')) break;
    } catch {
      // not listening yet
    }
    if (waited > 30000) {
      const details = instance.output() + instance.log();
      await instance.stop();
      throw new Error(`Morvext did not serve the interface within 30 s:\n${details}`);
    }
    await sleep(200);
  }
  return instance;
}

// The server ends its header lines with a bare line feed, which Node's own
// HTTP clients refuse; one request per connection, read until it closes.
export function httpGet(port, target) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const socket = net.connect(port, '127.0.0.1', () => socket.write(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`));
    socket.setTimeout(10000, () => socket.destroy(new Error(`no answer for ${target}`)));
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('close', () => {
      const response = Buffer.concat(chunks).toString('latin1');
      const end = response.indexOf('\n\n');
      if (end < 0) return reject(new Error(`malformed answer for ${target}: ${response.slice(0, 200)}`));
      const length = /\nContent-Length: (\d+)\n/.exec(response.slice(0, end + 1));
      const body = response.slice(end + 2);
      resolve(length ? body.slice(0, Number(length[1])) : body);
    });
  });
}

function readIfThere(file) {
  try {
    return fs.readFileSync(file, 'latin1');
  } catch {
    return '';
  }
}
