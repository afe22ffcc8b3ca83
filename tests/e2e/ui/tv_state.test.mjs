// The interface's reading of what the TV does (ui/tv_state.js), case by case
// from the two status documents and what the page itself saw, without a
// browser: the cases a test network cannot make happen.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = path.dirname(fileURLToPath(import.meta.url));
const context = { window: {} };
vm.runInNewContext(fs.readFileSync(path.join(here, '../../../ui/tv_state.js'), 'utf8'), context);
const { Session, derive, stateLine } = context.window.MorvextTvState;

const TV = 'uuid:tv';
const devices = (listed = true, extra = {}) => ({ dlnaState: '', vlcState: 'Stopped', vlcMediaType: 'None', devices: listed ? [{ idx: TV, label: 'Den TV' }] : [], ...extra });
const renderers = ({ output = {}, player = {}, web = {}, tv = {} } = {}) => ({
  renderers: [{ idx: TV, transportState: '', playedSincePlay: false, msSincePlay: -1, refusal: '', ...tv }],
  output: { renderer: TV, started: true, rendererPlaying: true, channel: 'player', intro: false, queued: '', ...output },
  player: { exists: true, state: 'Playing', kind: 'Movie', local: true, pictures: true, startPending: false, startFailed: false, failure: '', timeMs: 12000, lengthMs: 90000, ...player },
  web: { browser: false, controller: false, pictures: false, ...web },
  pc: { desktop: false }
});
const playingTv = { transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 9000 };

test('each state of the TV is read from the documents', () => {
  const cases = [
    { what: 'nothing started yet', d: devices(), r: renderers({ output: { started: false, renderer: '' } }), phase: 'idle' },
    { what: 'stopped with Stop TV', d: devices(true, { dlnaState: 'STOPPED' }), r: renderers({ output: { started: false } }), phase: 'stopped' },
    { what: 'the intro plays on the PC', r: renderers({ output: { intro: true, rendererPlaying: false, queued: 'VLC' }, player: { kind: 'Header' } }), phase: 'starting' },
    { what: 'intro over, Play not yet sent', r: renderers({ output: { rendererPlaying: false }, player: { state: 'Opening', pictures: false } }), phase: 'tv-starting' },
    { what: 'the TV transitions', r: renderers({ tv: { transportState: 'TRANSITIONING', msSincePlay: 500 } }), phase: 'tv-starting' },
    { what: 'the TV has not answered yet', r: renderers({ tv: { msSincePlay: 800 } }), phase: 'tv-starting' },
    { what: 'still STOPPED just after Play', r: renderers({ tv: { transportState: 'STOPPED', msSincePlay: 600 } }), phase: 'tv-starting' },
    { what: 'STOPPED long after Play, never played', r: renderers({ tv: { transportState: 'STOPPED', msSincePlay: 25000 } }), phase: 'failed', code: 'tv-not-started' },
    { what: 'NO_MEDIA_PRESENT after playing', r: renderers({ tv: { ...playingTv, transportState: 'NO_MEDIA_PRESENT' } }), phase: 'stopped', line: /by the TV itself/ },
    { what: 'NO_MEDIA_PRESENT just after Play', r: renderers({ tv: { transportState: 'NO_MEDIA_PRESENT', msSincePlay: 400 } }), phase: 'tv-starting' },
    { what: 'NO_MEDIA_PRESENT long after Play, never played', r: renderers({ tv: { transportState: 'NO_MEDIA_PRESENT', msSincePlay: 25000 } }), phase: 'failed', code: 'tv-not-started', line: 'Failed on Den TV' },
    { what: 'the PC still opens an address the TV waits for', r: renderers({ tv: { transportState: 'TRANSITIONING', msSincePlay: 3000 }, player: { state: 'Opening', local: false, pictures: false, startPending: true } }), phase: 'starting', line: 'Starting on Den TV · opening the address' },
    { what: 'playing a local file', r: renderers({ tv: playingTv }), phase: 'playing', line: 'Playing on Den TV · 0:12 / 1:30', toggle: 'vlcPAUSE', seek: true },
    { what: 'paused on the PC', r: renderers({ tv: playingTv, player: { state: 'Paused' } }), phase: 'paused', toggle: 'vlcPLAY', seek: false },
    { what: 'paused with the TV\'s remote', r: renderers({ tv: { ...playingTv, transportState: 'PAUSED_PLAYBACK' } }), phase: 'paused', line: /by the TV itself/ },
    { what: 'stopped with the TV\'s remote', r: renderers({ tv: { ...playingTv, transportState: 'STOPPED' } }), phase: 'stopped', line: /by the TV itself/ },
    { what: 'a stream plays: nothing to pause', r: renderers({ tv: playingTv, player: { local: false, lengthMs: 0 } }), phase: 'playing', toggle: null, seek: false },
    { what: 'a file ended', r: renderers({ tv: playingTv, player: { state: 'Ended' } }), phase: 'ended', toggle: null },
    { what: 'an address that cannot be opened: the address failed, not the TV', r: renderers({ tv: playingTv, player: { state: 'Ended', pictures: false, local: false } }), phase: 'failed', code: 'open-address', line: 'The address failed' },
    { what: 'libVLC gave an error at once', r: renderers({ tv: playingTv, player: { state: 'Error', pictures: false, local: false } }), phase: 'failed', code: 'open-address' },
    { what: 'a missing file', r: renderers({ tv: playingTv, player: { state: 'Stopped', pictures: false, startFailed: true } }), phase: 'failed', code: 'open-file', line: 'The file failed' },
    { what: 'a file with neither sound nor picture says so', r: renderers({ tv: playingTv, player: { state: 'Stopped', pictures: false, startFailed: true, failure: 'no-sound-or-picture' } }), phase: 'failed', code: 'no-sound-or-picture', line: 'The file failed' },
    { what: 'an error after pictures', r: renderers({ tv: playingTv, player: { state: 'Error' } }), phase: 'failed', code: 'playback-error' },
    { what: 'the TV refused Play', r: renderers({ tv: { ...playingTv, transportState: 'STOPPED', playedSincePlay: false, refusal: 'Play: 701 Transition not available' } }), phase: 'failed', code: 'tv-refused' },
    { what: 'the TV went away', d: devices(false), r: renderers({ tv: playingTv }), phase: 'failed', code: 'tv-gone' },
    { what: 'a web tile waits behind the intro, no browser', r: renderers({ output: { intro: true, queued: 'CHROME' }, player: { kind: 'Header' } }), phase: 'failed', code: 'web-unavailable' },
    { what: 'a web tile waits behind the intro, the browser to be started', r: renderers({ output: { intro: true, queued: 'CHROME' }, player: { kind: 'Header' }, web: { installed: true } }), phase: 'starting' },
    { what: 'a web page without capture', r: renderers({ tv: playingTv, output: { channel: 'web' } }), phase: 'failed', code: 'web-unavailable' },
    { what: 'a web page captured', r: renderers({ tv: playingTv, output: { channel: 'web' }, web: { browser: true, pictures: true } }), phase: 'playing', toggle: null },
    { what: 'Morvext does not answer', d: null, r: null, phase: 'failed', code: 'offline' },
    { what: 'a Morvext without the renderers document', d: { ...devices(), devices: [{ idx: TV, class: 'devicesPlaying' }], vlcState: 'Playing', vlcMediaType: 'Movie' }, r: null, phase: 'playing' }
  ];
  for (const c of cases) {
    const result = derive(c.d === undefined ? devices() : c.d, c.r, new Session(), 1000000);
    assert.equal(result.phase, c.phase, c.what);
    assert.equal(result.failure ? result.failure.code : undefined, c.code, c.what);
    if (c.code) assert.ok(result.failure.reason && result.failure.advice, c.what);
    if (c.line instanceof RegExp) assert.match(stateLine(result, 'Den TV'), c.line, c.what);
    else if (c.line) assert.equal(stateLine(result, 'Den TV'), c.line, c.what);
    if ('toggle' in c) assert.equal(result.controls.toggle, c.toggle, c.what);
    if ('seek' in c) assert.equal(result.controls.seek, c.seek, c.what);
  }
});

// The TV reads the live stream from its start: it shows the film as long
// after it began playing as the stream had run before Play was sent.
test('TV starting lasts until the film has caught up with the TV', () => {
  const session = new Session();
  const d = devices();
  session.launched({ title: 'Film', kind: 'local' }, TV, 0);
  const intro = renderers({ output: { intro: true, rendererPlaying: false }, player: { kind: 'Header' } });
  session.observe(d, intro, 500);
  assert.equal(derive(d, intro, session, 500).phase, 'starting');
  const played = renderers({ tv: { transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 100 } });
  session.observe(d, played, 6000);  // Play sent 6 s after the launch, film pictures arrive
  session.observe(d, played, 6500);
  const early = derive(d, played, session, 7000);
  assert.equal(early.phase, 'tv-starting');
  assert.match(stateLine(early, 'Den TV'), /about \d+ s/);
  // 6 s of stream before the film, and the TV's own buffer.
  assert.equal(derive(d, played, session, 13500).phase, 'tv-starting');
  assert.equal(derive(d, played, session, 14500).phase, 'playing');

  // The end reaches the TV as late.
  const ended = renderers({ tv: { transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 9000 }, player: { state: 'Ended' } });
  session.observe(d, ended, 20000);
  assert.equal(derive(d, ended, session, 21000).phase, 'playing');
  assert.equal(derive(d, ended, session, 29000).phase, 'ended');
});

// A Morvext that gives each TV its state word: the TV is told to play at
// once, shows the test card until it reads, then the intro and the film live.
test('the TV\'s state word and reason lead, in the order of a TV at the live edge', () => {
  const live = { playAfterIntro: false };
  const word = (state, reason = '', extra = {}) => ({ ...playingTv, state, reason, ...extra });
  const cases = [
    { what: 'told to play, the test card until it reads', r: renderers({ output: { ...live, intro: true, waitingForTv: true, queued: 'VLC' }, tv: word('starting', '', { transportState: 'TRANSITIONING' }) }), phase: 'tv-starting' },
    { what: 'it reads: the intro plays on the TV', r: renderers({ output: { ...live, intro: true, tvRead: true }, player: { kind: 'Header' }, tv: word('playing') }), phase: 'starting', line: /intro/ },
    { what: 'PLAYING without a read yet is not Playing', r: renderers({ output: { ...live }, tv: word('starting') }), phase: 'tv-starting' },
    { what: 'PLAYING and reading', r: renderers({ output: { ...live, tvRead: true }, tv: word('playing') }), phase: 'playing', line: 'Playing on Den TV · 0:12 / 1:30' },
    { what: 'paused with its remote: the film pauses too', r: renderers({ output: { ...live, tvRead: true }, player: { state: 'Paused' }, tv: word('paused', '', { transportState: 'PAUSED_PLAYBACK' }) }), phase: 'paused', line: /by the TV itself/ },
    { what: 'its connection gone, no answer', r: renderers({ output: live, tv: word('gone', 'The TV went away') }), phase: 'failed', code: 'tv-gone' },
    { what: 'no read within the start timeout', r: renderers({ output: { ...live, tvStartTimedOut: true }, tv: word('failed', 'The TV has not started', { transportState: 'STOPPED' }) }), phase: 'failed', code: 'tv-not-started' },
    { what: 'another failure Morvext names', r: renderers({ output: live, tv: word('failed', 'The TV refused the stream (SOAP 716)') }), phase: 'failed', code: 'tv-failed', detail: 'The TV refused the stream (SOAP 716)' },
    { what: 'a word of playing beside NO_MEDIA_PRESENT is not Playing', r: renderers({ output: { ...live, tvRead: true }, tv: word('playing', '', { transportState: 'NO_MEDIA_PRESENT' }) }), phase: 'stopped' },
    { what: 'NO_MEDIA_PRESENT just after Play, with its word', r: renderers({ output: { ...live, tvRead: true }, tv: word('starting', '', { transportState: 'NO_MEDIA_PRESENT', playedSincePlay: false, msSincePlay: 300 }) }), phase: 'tv-starting' },
    { what: 'NO_MEDIA_PRESENT, read but never played, long after Play', r: renderers({ output: { ...live, tvRead: true }, tv: word('starting', '', { transportState: 'NO_MEDIA_PRESENT', playedSincePlay: false, msSincePlay: 30000 }) }), phase: 'failed', code: 'tv-not-started' },
    { what: 'a reason beside a playing TV', r: renderers({ output: { ...live, tvRead: true }, tv: word('playing', 'The recording could not be saved: the disk is full') }), phase: 'playing', line: /The recording could not be saved: the disk is full/ }
  ];
  for (const c of cases) {
    const result = derive(devices(), c.r, new Session(), 1000000);
    assert.equal(result.phase, c.phase, c.what);
    assert.equal(result.failure ? result.failure.code : undefined, c.code, c.what);
    if (c.detail) assert.equal(result.failure.detail, c.detail, c.what);
    if (c.line instanceof RegExp) assert.match(stateLine(result, 'Den TV'), c.line, c.what);
    else if (c.line) assert.equal(stateLine(result, 'Den TV'), c.line, c.what);
  }

  // At the live edge the film reaches the TV its buffer later, not after a
  // backlog: "about 2 s", then Playing.
  const session = new Session();
  const d = devices();
  session.launched({ title: 'Film', kind: 'local' }, TV, 0);
  const waiting = renderers({ output: { ...live, intro: true, waitingForTv: true }, tv: word('starting') });
  session.observe(d, waiting, 300);
  const intro = renderers({ output: { ...live, intro: true, tvRead: true }, player: { kind: 'Header' }, tv: word('playing') });
  session.observe(d, intro, 800);
  const film = renderers({ output: { ...live, tvRead: true }, tv: word('playing') });
  session.observe(d, film, 6000);
  const early = derive(d, film, session, 6500);
  assert.equal(early.phase, 'tv-starting');
  assert.match(stateLine(early, 'Den TV'), /about 2 s/);
  assert.equal(derive(d, film, session, 8100).phase, 'playing');
});

// A browser that is installed but not running is started by Morvext for the
// tile: starting while that may take, failed once it should have worked.
test('a web tile waits for the browser Morvext starts, then fails without it', () => {
  const session = new Session();
  const d = devices();
  session.launched({ title: 'Weather', kind: 'web' }, TV, 0);
  const restarting = renderers({ tv: playingTv, output: { channel: 'web' }, web: { installed: true } });
  const waiting = derive(d, restarting, session, 20000);
  assert.equal(waiting.phase, 'starting');
  assert.match(stateLine(waiting, 'Den TV'), /browser starting/);
  assert.equal(derive(d, restarting, session, 50000).failure.code, 'web-unavailable');
  const captured = renderers({ tv: playingTv, output: { channel: 'web' }, web: { installed: true, browser: true, pictures: true } });
  assert.equal(derive(d, captured, session, 20000).phase, 'playing');
});

test('failures the page found itself hold until the next launch', () => {
  const session = new Session();
  const d = devices();
  const idle = renderers({ output: { started: false, renderer: '' } });
  session.failed('web-unavailable', '', { title: 'Weather', kind: 'web' }, TV, 100);
  const failed = derive(d, idle, session, 200);
  assert.equal(failed.phase, 'failed');
  assert.equal(failed.failure.code, 'web-unavailable');
  assert.equal(failed.tvId, TV);
  session.launched({ title: 'Film', kind: 'local' }, TV, 300);
  // Until the output starts, the launch is on its way.
  assert.equal(derive(d, idle, session, 400).phase, 'starting');
  assert.equal(derive(d, idle, session, 10000).phase, 'idle');
  session.failed('launch-refused', '', null, TV, 500);
  assert.equal(derive(d, idle, session, 600).failure.code, 'launch-refused');
});

// A TV switched off mid-film and on again keeps its last transport state
// until Morvext tells it to play again: never Playing meanwhile.
test('a TV that went away and came back shows Stopped until it is told to play again', () => {
  const session = new Session();
  const playing = renderers({ tv: playingTv });
  session.observe(devices(), playing, 1000);
  assert.equal(derive(devices(), playing, session, 1000).phase, 'playing');
  session.observe(devices(false), playing, 2000);
  assert.equal(derive(devices(false), playing, session, 2000).failure.code, 'tv-gone');
  const stale = renderers({ tv: { ...playingTv, msSincePlay: 11000 } });
  session.observe(devices(), stale, 3000);
  const back = derive(devices(), stale, session, 3000);
  assert.equal(back.phase, 'stopped');
  assert.match(stateLine(back, 'Den TV'), /^Stopped on Den TV · it went away and came back/);
  assert.equal(derive(devices(), renderers({ tv: { ...playingTv, state: 'playing', msSincePlay: 13000 } }), session, 5000).phase, 'stopped');
  // Told to play after it came back.
  const again = renderers({ tv: { ...playingTv, msSincePlay: 500 } });
  session.observe(devices(), again, 5000);
  assert.equal(derive(devices(), again, session, 5000).phase, 'playing');
});

// The first documents after a press still tell of what played before (here a
// failure): the press shows its own Starting until they change, or until a
// while after Morvext answered. A press from another browser is not this
// page's: it keeps reading the documents as they are.
test('a press shows Starting until the documents tell of it, never the old state', () => {
  const session = new Session();
  const d = devices();
  const oldFailure = renderers({ tv: playingTv, player: { state: 'Ended', pictures: false, local: false } });
  session.observe(d, oldFailure, 0);
  assert.equal(derive(d, oldFailure, session, 0).failure.code, 'open-address');
  session.launched({ title: 'Holiday Film', kind: 'local' }, TV, 100);
  session.observe(d, oldFailure, 350);
  const pressed = derive(d, oldFailure, session, 350);
  assert.equal(pressed.phase, 'starting');
  assert.equal(pressed.failure, null);
  session.answered(400);
  const opening = renderers({ tv: playingTv, player: { state: 'Opening', pictures: false, startPending: true } });
  session.observe(d, opening, 700);
  assert.equal(derive(d, opening, session, 700).phase, 'starting');
  const playing = renderers({ tv: playingTv });
  session.observe(d, playing, 1500);
  assert.equal(derive(d, playing, session, 1500).phase, 'playing');

  // The same failure again after the press: believed once Morvext has had
  // its time to switch.
  const again = new Session();
  again.observe(d, oldFailure, 0);
  again.launched({ title: 'Radio', kind: 'remote' }, TV, 100);
  again.answered(200);
  again.observe(d, oldFailure, 1000);
  assert.equal(derive(d, oldFailure, again, 1000).phase, 'starting');
  again.observe(d, oldFailure, 1800);
  assert.equal(derive(d, oldFailure, again, 1800).failure.code, 'open-address');

  // Another browser's press after this page's film played: its title is
  // not this page's to show.
  session.observe(d, opening, 9000);
  assert.equal(session.launch, null);
  assert.equal(derive(d, opening, session, 9000).phase, 'starting');

  // Another browser's press: no launch here, the documents as they are.
  const other = new Session();
  other.observe(d, playing, 0);
  other.observe(d, opening, 300);
  assert.equal(derive(d, opening, other, 300).phase, 'starting');
  assert.match(stateLine(derive(d, opening, other, 300), 'Den TV'), /opening the file/);
});

// Two TVs on two outputs: the TV launched last is shown from its own entry
// (output, channel, playerState, state, reason), the other is listed by
// otherTvs, and stopping one leaves the other shown as playing.
test('two TVs: each is read from its own entry, and stopping one leaves the other', () => {
  const { otherTvs } = context.window.MorvextTvState;
  const TV2 = 'uuid:kitchen';
  const d = devices(true, { devices: [{ idx: TV, label: 'Den TV' }, { idx: TV2, label: 'Kitchen TV' }] });
  const both = (second, first = {}) => {
    const r = renderers({ tv: { ...playingTv, state: 'playing', output: 1, channel: 'player', playerState: 'Playing', ...first } });
    r.renderers.push({ idx: TV2, transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 4000, refusal: '', output: 2, channel: 'player', playerState: 'Playing', state: 'playing', reason: '', ...second });
    return r;
  };
  const secondCases = [
    { what: 'a film plays', tv: {}, phase: 'playing', toggle: 'vlcPAUSE' },
    { what: 'its film is paused', tv: { playerState: 'Paused' }, phase: 'paused', toggle: 'vlcPLAY' },
    { what: 'its film ended', tv: { playerState: 'Ended' }, phase: 'ended', toggle: null },
    { what: 'a web page plays', tv: { channel: 'web', playerState: '' }, phase: 'playing', toggle: null, line: 'Playing on Kitchen TV · web page' },
    { what: 'not yet reading', tv: { state: 'starting' }, phase: 'tv-starting', toggle: null },
    { what: 'paused with its remote', tv: { state: 'paused' }, phase: 'paused', line: /by the TV itself/ },
    { what: 'refused', tv: { state: 'failed', reason: 'The TV refused the stream (SOAP 701)' }, phase: 'failed', code: 'tv-failed', detail: 'The TV refused the stream (SOAP 701)', line: 'Failed on Kitchen TV' },
    { what: 'gone', tv: { state: 'gone' }, phase: 'failed', code: 'tv-gone' }
  ];
  for (const c of secondCases) {
    const session = new Session();
    const r = both(c.tv);
    session.observe(d, r, 0);
    session.launched({ title: 'Cartoons', kind: 'local' }, TV2, 100);
    session.answered(200);
    session.observe(d, r, 2000);
    const shown = derive(d, r, session, 2000);
    assert.equal(shown.tvId, TV2, c.what);
    assert.equal(shown.output, 2, c.what);
    assert.equal(shown.phase, c.phase, c.what);
    if ('toggle' in c) assert.equal(shown.controls.toggle, c.toggle, c.what);
    assert.equal(shown.controls.stop, true, c.what);
    if (c.code) assert.equal(shown.failure.code, c.code, c.what);
    if (c.detail) assert.equal(shown.failure.detail, c.detail, c.what);
    if (c.line) assert.match(stateLine(shown, 'Kitchen TV'), c.line instanceof RegExp ? c.line : new RegExp('^' + c.line.replace(/[()]/g, '\\$&') + '$'), c.what);
    // The other TV is listed with output 1's own words.
    const others = otherTvs(r, shown.tvId, d);
    assert.deepEqual(Array.from(others, (o) => [o.tvId, o.output, o.phase]), [[TV, 1, 'playing']], c.what);
  }

  // Stopping the second TV: its entry says output -1, the first TV is shown
  // as playing and nothing else is listed.
  const session = new Session();
  const r = both({});
  session.observe(d, r, 0);
  session.launched({ title: 'Cartoons', kind: 'local' }, TV2, 100);
  session.answered(200);
  session.observe(d, r, 2000);
  session.stopping();
  const stopped = both({ output: -1, channel: '', playerState: '', state: 'stopped', transportState: 'STOPPED' });
  session.observe(d, stopped, 3000);
  const left = derive(d, stopped, session, 3000);
  assert.equal(left.tvId, TV);
  assert.equal(left.phase, 'playing');
  assert.equal(otherTvs(stopped, left.tvId, d).length, 0);

  // Stopping the first TV: output 1 stops, the second is shown as playing.
  const firstStopped = both({});
  firstStopped.output.started = false;
  firstStopped.output.renderer = '';
  firstStopped.renderers[0] = { ...firstStopped.renderers[0], output: -1, channel: '', playerState: '', state: 'stopped' };
  const fresh = new Session();
  fresh.observe(d, firstStopped, 0);
  const remaining = derive(d, firstStopped, fresh, 0);
  assert.equal(remaining.tvId, TV2);
  assert.equal(remaining.phase, 'playing');
  assert.equal(otherTvs(firstStopped, remaining.tvId, d).length, 0);
});

// What plays is Morvext's word ("tile", numbered by launch), the same for
// every browser: after a reload, for a press of another browser, and for a
// TV that came back. Only this page's own press, until Morvext tells of it,
// shows the press's title, and then with Starting.
test('the title and kind are the server\'s, whichever browser pressed', () => {
  const { otherTvs } = context.window.MorvextTvState;
  const tile = (title, launch, kind = 'film') => ({ title, image: title + '.png', kind, media: '-7', launch });
  const withTile = (t, extra = {}) => {
    const r = renderers({ tv: { ...playingTv, state: 'playing', output: 1, tile: t }, ...extra });
    r.output.tile = t;
    return r;
  };
  const shown = (r, session, now) => {
    const v = derive(devices(), r, session, now);
    return [v.phase, v.title, v.kind];
  };

  // A reload: no memory of any press, the server's title and kind.
  const cases = [
    { what: 'a film', r: withTile(tile('Holiday Film', 3)), want: ['playing', 'Holiday Film', 'film'] },
    { what: 'a web page', r: withTile(tile('Weather', 3, 'web'), { output: { channel: 'web' }, web: { browser: true, pictures: true } }), want: ['playing', 'Weather', 'web'] },
    { what: 'a page in the user\'s browser', r: withTile(tile('Videos', 3, 'own-browser'), { output: { channel: 'web' }, web: { controller: true, pictures: true } }), want: ['playing', 'Videos', 'extweb'] },
    { what: 'the intro before the tile', r: withTile(tile('Holiday Film', 3), { output: { intro: true }, player: { kind: 'Header' } }), want: ['starting', 'Holiday Film', 'film'] },
    // It left the network and came back: Morvext says so, and no page
    // needs to have seen it go.
    { what: 'a TV that came back', r: withTile(tile('Holiday Film', 3)), tv: { state: 'stopped', reason: 'The TV went away and came back', transportState: '', watched: false }, want: ['stopped', 'Holiday Film', 'film'], line: 'Stopped on Den TV · The TV went away and came back' },
    { what: 'nothing plays', r: withTile(tile('', 0, ''), { output: { started: false } }), want: ['idle', '', ''] }
  ];
  for (const c of cases) {
    if (c.tv) Object.assign(c.r.renderers[0], c.tv);
    const session = new Session();
    session.observe(devices(), c.r, 1000);
    assert.deepEqual(shown(c.r, session, 1000), c.want, c.what);
    if (c.line) assert.equal(stateLine(derive(devices(), c.r, session, 1000), 'Den TV'), c.line, c.what);
  }

  // Two browsers press at once; Morvext took the phone's press last: both
  // show its title, the tablet's own press only until Morvext told of one.
  const before = withTile(tile('Cartoons', 4));
  const tablet = new Session();
  const phone = new Session();
  tablet.observe(devices(), before, 0);
  phone.observe(devices(), before, 0);
  tablet.launched({ title: 'Holiday Film', kind: 'local' }, TV, 100);
  phone.launched({ title: 'News', kind: 'remote' }, TV, 120);
  // The documents change (the old film ends) but tell of no new launch:
  // the press's title with Starting, never beside the old state.
  const ended = withTile(tile('Cartoons', 4), { player: { state: 'Ended' } });
  tablet.observe(devices(), ended, 300);
  assert.deepEqual(shown(ended, tablet, 300), ['starting', 'Holiday Film', 'local']);
  const news = withTile(tile('News', 6, 'stream'), { player: { state: 'Opening', pictures: false, startPending: true, local: false } });
  for (const session of [tablet, phone]) {
    session.observe(devices(), news, 600);
    assert.deepEqual(shown(news, session, 600), ['starting', 'News', 'stream']);
  }
  const playing = withTile(tile('News', 6, 'stream'), { player: { local: false, lengthMs: 0 } });
  tablet.observe(devices(), playing, 2000);
  assert.deepEqual(shown(playing, tablet, 2000), ['playing', 'News', 'stream']);

  // A second TV's own entry names its own tile.
  const both = withTile(tile('News', 6, 'stream'));
  both.renderers.push({ idx: 'uuid:kitchen', transportState: 'PLAYING', playedSincePlay: true, msSincePlay: 4000, refusal: '', output: 2, channel: 'player', playerState: 'Playing', state: 'playing', reason: '', tile: tile('Cartoons', 7) });
  const d = devices(true, { devices: [{ idx: TV, label: 'Den TV' }, { idx: 'uuid:kitchen', label: 'Kitchen TV' }] });
  assert.deepEqual(Array.from(otherTvs(both, TV, d), (o) => [o.tvId, o.title]), [['uuid:kitchen', 'Cartoons']]);
});
