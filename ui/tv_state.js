// What the TV does, in one vocabulary for the TV chip, the Now on TV place
// and the player controls: Starting (the intro) -> TV starting -> Playing ->
// Paused -> Ended or Stopped, or Failed with the reason.
//
// It is read from what really happens: the status document "/devices.json",
// the renderers document "/renderers.json" (each TV's state word and reason,
// its own transport state, the live output, the player, the web capture)
// and what this page itself saw and did (a launch, its answer, the times
// things changed). derive() is a pure function of those, so it can be
// checked case by case.
//
// The TV's word comes from Morvext ("state": idle, starting, playing,
// paused, stopped, gone, failed, with "reason"): Playing needs the TV to say
// PLAYING and to read its stream. An older Morvext without it is read from
// the transport state alone. What a TV plays (the tile's title, picture and
// kind) comes from Morvext too ("tile", numbered by launch), whichever
// browser started it; only a press of this page not yet reported shows the
// press's own title.
(function () {
  "use strict";

  var LABELS = {
    idle: "Ready", starting: "Starting", "tv-starting": "TV starting", playing: "Playing",
    paused: "Paused", ended: "Ended", stopped: "Stopped", failed: "Failed"
  };

  var FAILURES = {
    "open-address": {
      reason: "The address could not be opened.",
      advice: "Check that the PC is online and that the address still works, then pick the tile again."
    },
    "open-file": {
      reason: "The file could not be opened.",
      advice: "Check that the file is still on the PC and is a film, song or recording Morvext can play."
    },
    "no-sound-or-picture": {
      reason: "The file has neither sound nor picture.",
      advice: "Pick a film, song or recording: this file holds nothing Morvext can show or play."
    },
    "playback-error": {
      reason: "The player stopped with an error.",
      advice: "Pick the tile again; if it happens again, the media may be damaged."
    },
    "tv-refused": {
      reason: "The TV refused to play.",
      advice: "Switch the TV to its network or media input, or restart it, then pick the tile again."
    },
    "tv-not-started": {
      reason: "The TV did not start playing.",
      advice: "Look at the TV: it may ask to allow Morvext. Then pick the tile again."
    },
    "tv-failed": {
      reason: "The TV could not play.",
      advice: "Look at the TV, then pick the tile again."
    },
    "tv-gone": {
      reason: "The TV went away.",
      advice: "Check that the TV is on and on the same network; it shows up under TVs by itself."
    },
    "web-unavailable": {
      reason: "Web capture unavailable.",
      advice: "Morvext's web page capture is not running on the PC, so web pages cannot be shown on the TV."
    },
    "launch-refused": {
      reason: "Morvext refused to start it.",
      advice: "The reason is in Morvext's log on the PC."
    },
    "offline": {
      reason: "Morvext is not answering.",
      advice: "Check that Morvext still runs on the PC."
    }
  };

  // A TV that reports nothing, or keeps saying STOPPED, this long after Play
  // was sent is taken not to start.
  var TV_START_LIMIT_MS = 20000;
  // What a TV buffers before it shows a picture, beyond the stream it had to
  // catch up with.
  var TV_BUFFER_MS = 2000;
  // A launch answered shortly before the output was seen to start began it.
  var LAUNCH_WINDOW_MS = 5000;
  // Morvext switches within this time of answering a launch.
  var LAUNCH_SETTLE_MS = 1500;
  // Morvext starts an off-screen browser that is not running for a web tile
  // and waits for it this long (plus the intro and the page's first picture).
  var BROWSER_START_LIMIT_MS = 45000;

  // Whose failure it is, for the state line: the TV's own ("Failed on Den
  // TV"), or the address's, the file's or the PC's, which the TV is not to
  // blame for.
  var SUBJECTS = {
    "open-address": "address", "open-file": "file", "no-sound-or-picture": "file",
    "playback-error": "file",
    "tv-refused": "tv", "tv-not-started": "tv", "tv-failed": "tv", "tv-gone": "tv"
  };
  var SUBJECT_LINES = { address: "The address failed", file: "The file failed" };

  function failure(code, detail) {
    var known = FAILURES[code] || { reason: "Something went wrong.", advice: "Pick the tile again." };
    return { code: code, reason: known.reason, advice: known.advice, detail: detail || "",
             subject: SUBJECTS[code] || "pc" };
  }

  // The page's own memory of what plays: what it launched (title, picture,
  // kind, TV) and when the steps of the output's session were seen. A TV
  // that joins at the live edge shows everything its own buffer later; one
  // told to play after the intro (play_after_intro) reads the stream from
  // its start, so it shows everything as much later as the stream had run
  // before it was told to play: lagMs.
  function Session() {
    this.launch = null;       // {title, image, kind, tvId, at}
    // The highest launch number the documents told of (-1: none told yet).
    this.lastLaunch = -1;
    this.localFailure = null; // {code, detail, at, tvId}
    this.stopAsked = false;
    this.seen = false;
    this.wasStarted = false;
    this.wasIntro = false;
    this.renderer = "";
    this.startAt = null;
    // The output's TV went away while it streamed (goneTv) and was listed
    // again at cameBackAt: until Morvext sends it Play again, it shows
    // nothing, whatever its last transport state said.
    this.goneTv = "";
    this.cameBackAt = null;
    this.lastKey = "";
    this.resetSteps();
  }

  // The times of the steps of one output session.
  Session.prototype.resetSteps = function () {
    this.playAt = null;
    this.playingAt = null;
    this.mediaAt = null;
    this.endedAt = null;
    this.lagMs = null;
    this.mediaKey = "";
    this.wasEnded = false;
  };

  // A launch is "current" once the documents tell of a later launch on its
  // TV than they knew when it was pressed (from a Morvext that does not
  // number its launches: once they differ from what they said then), or a
  // while after Morvext answered it; until then what they say belongs to
  // what played before, and the press shows Starting with its own title.
  function launchOf(play, tvId, now, before, beforeLaunch) {
    return { title: play.title, image: play.image, kind: play.kind, tvId: tvId, at: now,
             before: before, beforeLaunch: beforeLaunch === undefined ? -1 : beforeLaunch,
             answeredAt: null, current: false };
  }

  // What Morvext says TV ID plays: the "tile" of its entry, else output 1's
  // when that is the TV's; null from a Morvext that does not say.
  function serverTile(renderers, id) {
    var tv = rendererOf(renderers, id);
    if (tv && tv.tile && typeof tv.tile.launch === "number") return tv.tile;
    var out = renderers && renderers.output;
    if (out && out.tile && typeof out.tile.launch === "number" && (!id || out.renderer === id)) return out.tile;
    return null;
  }

  function highestLaunch(renderers) {
    var highest = -1;
    var tiles = (renderers && Array.isArray(renderers.renderers) ? renderers.renderers : []).map(function (tv) {
      return tv.tile;
    }).concat([renderers && renderers.output && renderers.output.tile]);
    tiles.forEach(function (tile) {
      if (tile && typeof tile.launch === "number" && tile.launch > highest) highest = tile.launch;
    });
    return highest;
  }

  // The interface's words for a kind Morvext names.
  var TILE_KINDS = { web: "web", "own-browser": "extweb" };

  // The title, picture and kind to show beside VIEW for TV ID: the press's
  // own until Morvext tells of it, then what Morvext says.
  function whatPlays(renderers, session, id, pressedHere) {
    var launch = session.launch;
    if (pressedHere) return { title: launch.title || "", image: launch.image || "", kind: launch.kind || "" };
    var tile = serverTile(renderers, id);
    if (tile) {
      return { title: tile.title || "", image: tile.image || "", kind: TILE_KINDS[tile.kind] || tile.kind || "" };
    }
    // A Morvext that does not say: what this page launched on that TV.
    if (launch && launch.tvId === id) return { title: launch.title || "", image: launch.image || "", kind: launch.kind || "" };
    return { title: "", image: "", kind: "" };
  }

  // What the documents say, as far as a new launch changes it.
  function outputKey(renderers) {
    var out = renderers.output || {};
    var player = renderers.player || {};
    var web = renderers.web || {};
    return [out.started, out.renderer, out.channel, out.intro, out.waitingForTv, out.queued,
      player.state, player.kind, player.local, player.pictures, player.startPending, player.startFailed,
      web.pictures].join("|");
  }

  Session.prototype.launched = function (play, tvId, now) {
    this.launch = launchOf(play, tvId, now, this.lastKey, this.lastLaunch);
    this.localFailure = null;
    this.stopAsked = false;
  };

  // Morvext took the launch: its documents tell of it from now on, or at
  // the latest LAUNCH_SETTLE_MS later.
  Session.prototype.answered = function (now) {
    if (this.launch && this.launch.answeredAt === null) this.launch.answeredAt = now;
  };

  Session.prototype.failed = function (code, detail, play, tvId, now) {
    if (play) this.launch = launchOf(play, tvId, now);
    this.localFailure = { code: code, detail: detail || "", at: now, tvId: tvId };
  };

  Session.prototype.stopping = function () {
    this.stopAsked = true;
    this.localFailure = null;
  };

  // Called with every pair of documents as they arrive.
  Session.prototype.observe = function (devices, renderers, now) {
    var out = renderers && renderers.output;
    if (!out) return;
    var started = !!out.started;
    var renderer = out.renderer || "";
    var fresh = started && (!this.wasStarted || renderer !== this.renderer || (out.intro && !this.wasIntro));
    if (fresh) {
      var launchAt = this.launch && now - this.launch.at <= LAUNCH_WINDOW_MS ? this.launch.at : null;
      // A session already running when the page opened has no known start.
      this.startAt = launchAt !== null ? launchAt : this.seen ? now : null;
      this.resetSteps();
      if (!this.launch || this.launch.tvId !== renderer) this.launch = null;
      this.stopAsked = false;
    }
    var key = outputKey(renderers);
    var launch = this.launch;
    // Morvext numbers its launches: a press is told of once the TV's tile
    // is a later launch than the documents knew when it was pressed.
    // Without the numbers, once the documents change.
    var tile = launch ? serverTile(renderers, launch.tvId) : null;
    var toldOf = tile ? tile.launch > 0 && tile.launch > launch.beforeLaunch : key !== (launch && launch.before);
    if (launch && !launch.current && now >= launch.at &&
        (toldOf || (launch.answeredAt !== null && now - launch.answeredAt >= LAUNCH_SETTLE_MS))) {
      launch.current = true;
    }
    this.lastKey = key;
    this.lastLaunch = Math.max(this.lastLaunch, highestLaunch(renderers));
    this.noticeOtherPress(renderers);
    this.observeGone(devices, renderers, now);
    if (started) {
      var tv = rendererOf(renderers, renderer);
      if (out.rendererPlaying && this.playAt === null) this.playAt = now;
      var tvPlays = tv && !transportStopped(tv) &&
        (typeof tv.state === "string" ? tv.state === "playing" : tv.playedSincePlay);
      if (this.playAt !== null && this.playingAt === null && tvPlays) this.playingAt = now;
      var liveEdge = out.playAfterIntro === false;
      if (this.lagMs === null && liveEdge && out.tvRead) this.lagMs = TV_BUFFER_MS;
      if (this.lagMs === null && !liveEdge && this.startAt !== null && this.playAt !== null) {
        this.lagMs = this.playAt - this.startAt + TV_BUFFER_MS;
      }
      var player = renderers.player || {};
      var key = out.intro || player.kind === "Header" ? "" :
        out.channel === "web" ? "web" : out.channel === "player" && player.pictures ? "player" : "";
      if (key && key !== this.mediaKey) this.mediaAt = now;
      this.mediaKey = key;
      var ended = out.channel === "player" && player.state === "Ended" && !!player.pictures;
      if (ended && !this.wasEnded) this.endedAt = now;
      if (!ended) this.endedAt = null;
      this.wasEnded = ended;
    }
    this.wasStarted = started;
    this.wasIntro = !!out.intro;
    this.renderer = renderer;
    this.seen = true;
  };

  // Once this page's launch shows its own pictures, a new start on the
  // output (the intro again, the player opening anew, another channel) is a
  // press of another browser: what plays then is not this page's title.
  Session.prototype.noticeOtherPress = function (renderers) {
    var launch = this.launch;
    var out = renderers.output;
    if (!launch || !launch.current) return;
    var player = renderers.player || {};
    var web = renderers.web || {};
    var shows = !!out.started && (out.channel === "web" ? !!web.pictures :
      out.channel === "player" && !!player.pictures && !out.intro);
    // Its own pictures are those after a gap (the intro, the player
    // opening, a restart), not what still showed when it was pressed.
    if (!launch.settled) {
      if (!shows) launch.gap = true;
      else if (launch.gap) launch.settled = out.channel;
      return;
    }
    if (!out.started) return;
    if (out.intro || out.channel !== launch.settled || pcOpens(out, player)) this.launch = null;
  };

  // The output's TV leaving the list (or being reported gone) while the
  // output runs, and coming back.
  Session.prototype.observeGone = function (devices, renderers, now) {
    var out = renderers.output;
    var id = out.renderer || "";
    if (!out.started || !id || (this.goneTv && this.goneTv !== id)) {
      this.goneTv = "";
      this.cameBackAt = null;
      if (!out.started || !id) return;
    }
    var tv = rendererOf(renderers, id);
    var away = !listed(devices, id) || (tv && tv.state === "gone");
    if (away) {
      this.goneTv = id;
      this.cameBackAt = null;
    } else if (this.goneTv === id && this.cameBackAt === null) {
      this.cameBackAt = now;
    }
  };

  // Whether the TV that came back has been told to play since.
  Session.prototype.backWithoutPlay = function (tvId, tv, now) {
    if (this.goneTv !== tvId || this.cameBackAt === null) return false;
    var sincePlay = tv ? tv.msSincePlay : -1;
    return !(sincePlay >= 0 && now - sincePlay >= this.cameBackAt);
  };

  // When the TV will show what reached the live stream at AT, or null when
  // the page does not know how far behind the TV is.
  Session.prototype.onTvAt = function (at) {
    if (at === null || this.lagMs === null) return null;
    return Math.max(this.playingAt || 0, at + this.lagMs);
  };

  function rendererOf(renderers, id) {
    var list = renderers && Array.isArray(renderers.renderers) ? renderers.renderers : [];
    for (var i = 0; i < list.length; i++) if (list[i].idx === id) return list[i];
    return null;
  }

  // A TV that says STOPPED or NO_MEDIA_PRESENT shows nothing of ours,
  // whatever else is said about it.
  function transportStopped(tv) {
    return !!tv && (tv.transportState === "STOPPED" || tv.transportState === "NO_MEDIA_PRESENT");
  }

  function listed(devices, id) {
    var list = devices && Array.isArray(devices.devices) ? devices.devices : [];
    for (var i = 0; i < list.length; i++) if (list[i].idx === id) return list[i];
    return null;
  }

  function view(phase, extra) {
    var result = {
      phase: phase, label: LABELS[phase], detail: "", failure: null, tvId: "", output: 0,
      title: "", image: "", kind: "",
      elapsedMs: null, lengthMs: null, startsInMs: null,
      controls: { toggle: null, seek: false, stop: false, why: "" }
    };
    for (var key in extra) if (Object.prototype.hasOwnProperty.call(extra, key)) result[key] = extra[key];
    return result;
  }

  function withWhatPlays(base, renderers, session, id, pressedHere) {
    var plays = whatPlays(renderers, session || new Session(), id, pressedHere);
    base.title = plays.title;
    base.image = plays.image;
    base.kind = plays.kind;
    return base;
  }

  function failedView(code, detail, extra) {
    var result = view("failed", extra);
    result.failure = failure(code, detail);
    return result;
  }

  // Play/pause and winding act only on a local file that the player plays
  // itself (Morvext ignores them for streams and the intro).
  function playerControls(out, player) {
    var controls = { toggle: null, seek: false, stop: !!out.started, why: "" };
    if (out.channel !== "player" || out.intro || player.kind === "Header") {
      controls.why = out.intro ? "Play and pause work once the intro has finished." : "";
      return controls;
    }
    // A Morvext that does not say what the media takes: only local files do.
    var seekable = player.seekable === undefined ? player.local : !!player.seekable;
    var canPause = player.canPause === undefined ? player.local : !!player.canPause;
    if (!seekable && !canPause) {
      controls.why = "A live stream cannot be paused or wound.";
      return controls;
    }
    if (player.state === "Playing" && canPause) controls.toggle = "vlcPAUSE";
    else if (player.state === "Paused") controls.toggle = "vlcPLAY";
    controls.seek = player.state === "Playing" && seekable;
    if (!seekable) controls.why = "A live stream cannot be wound.";
    if (player.state === "Ended") controls.why = "It has ended: pick the tile again to play it once more.";
    return controls;
  }

  // Without "/renderers.json" (a Morvext that does not serve it) only the
  // status document speaks.
  function fromStatusOnly(devices) {
    var playing = null;
    (devices.devices || []).forEach(function (tv) { if (!playing && tv["class"] === "devicesPlaying") playing = tv; });
    if (!playing) return view(devices.dlnaState === "STOPPED" ? "stopped" : "idle", {});
    var extra = { tvId: playing.idx, controls: { toggle: null, seek: false, stop: true, why: "" } };
    if (devices.vlcMediaType === "Header") return view("starting", extra);
    if (devices.vlcState === "Error") return failedView("playback-error", "", extra);
    var phases = { Playing: "playing", Paused: "paused", Ended: "ended", Stopped: "stopped" };
    return view(phases[devices.vlcState] || "tv-starting", extra);
  }

  function derive(devices, renderers, session, now) {
    if (!devices) return failedView("offline", "", {});
    session = session || new Session();
    var local = session.localFailure;
    if (local && (!session.launch || local.at >= session.launch.at)) {
      // What this page failed to start is its own press.
      var own = session.launch && session.launch.tvId === local.tvId;
      return failedView(local.code, local.detail,
        withWhatPlays({ tvId: local.tvId || "" }, renderers, session, local.tvId || "", !!own));
    }
    var out = renderers && renderers.output;
    if (!out) return fromStatusOnly(devices);
    var player = renderers.player || {};
    var web = renderers.web || {};
    var tvId = out.renderer || (session.launch ? session.launch.tvId : "");
    var base = { tvId: tvId, output: out.started ? 1 : 0, controls: playerControls(out, player) };

    // Pressed here a moment ago and the documents still tell of what played
    // before: the press's own title with Starting, never with the old state.
    var launch = session.launch;
    var pressed = launch && now - launch.at < LAUNCH_WINDOW_MS && !session.stopAsked;
    if (pressed && !launch.current) {
      base.tvId = launch.tvId;
      base.controls = { toggle: null, seek: false, stop: !!out.started, why: "" };
      return view("starting", withWhatPlays(base, renderers, session, launch.tvId, true));
    }
    // The TV launched last plays on another output than output 1, or only
    // another output plays: what its own entry says.
    var elsewhere = ownOutputTv(renderers, launch && launch.current ? launch.tvId : "");
    if (!elsewhere && !out.started && !pressed) elsewhere = firstOtherOutputTv(renderers, "");
    if (elsewhere) return ownView(elsewhere, devices, session);
    withWhatPlays(base, renderers, session, tvId, false);
    if (!out.started) {
      if (pressed && launch.tvId === tvId) return view("starting", base);
      if (tvId && (session.stopAsked || devices.dlnaState === "STOPPED")) return view("stopped", base);
      return view("idle", base);
    }
    if (!listed(devices, tvId)) return failedView("tv-gone", "", base);
    var tv = rendererOf(renderers, tvId);
    var word = tv && typeof tv.state === "string" ? tv.state : "";
    if (word === "gone") return failedView("tv-gone", "", base);
    if (tv && tv.refusal && out.rendererPlaying) return failedView("tv-refused", tv.refusal, base);
    if (word === "failed") {
      return failedView(tv.reason === "The TV has not started" ? "tv-not-started" : "tv-failed", tv.reason, base);
    }
    // It went away while it played and is back, but has not been told to
    // play since: it shows nothing of ours.
    if (session.backWithoutPlay(tvId, tv, now)) {
      base.detail = "it went away and came back; pick the tile again";
      return view("stopped", base);
    }

    var kind = base.kind;
    if (out.intro || player.kind === "Header") {
      if (out.queued === "CHROME" && !web.browser && !web.installed) return failedView("web-unavailable", "", base);
      // The TV was told to play and shows the test card; the intro starts
      // when it reads.
      if (out.waitingForTv) return view("tv-starting", base);
      base.detail = "intro";
      return view("starting", base);
    }
    if (out.channel === "web") {
      var capture = kind === "extweb" ? web.controller : kind === "web" ? web.browser : web.browser || web.controller;
      if (!capture && !web.pictures) {
        var launched = session.launch && session.launch.tvId === tvId ? session.launch.at : null;
        if (kind !== "extweb" && web.installed && launched !== null && now - launched < BROWSER_START_LIMIT_MS) {
          base.detail = "browser starting";
          return view("starting", base);
        }
        return failedView("web-unavailable", "", base);
      }
    } else if (out.channel === "player") {
      var nothingPlayed = (player.state === "Ended" || player.state === "Error") && !player.pictures;
      if (player.startFailed || nothingPlayed) {
        var opened = player.failure === "no-sound-or-picture" ? player.failure : player.local ? "open-file" : "open-address";
        return failedView(opened, "", base);
      }
      if (player.state === "Error") return failedView("playback-error", "", base);
    }

    if (!out.rendererPlaying) return view("tv-starting", base);
    // The TV's own transport first: STOPPED or NO_MEDIA_PRESENT is never
    // Playing, whatever word came with it.
    var state = tv ? tv.transportState : "";
    var sincePlay = tv ? tv.msSincePlay : -1;
    var early = sincePlay >= 0 && sincePlay < TV_START_LIMIT_MS;
    if (transportStopped(tv)) {
      if (tv.playedSincePlay) {
        base.detail = tv.reason || "by the TV itself";
        return view("stopped", base);
      }
      if (early) return pcOpens(out, player) ? openingView(player, base) : view("tv-starting", base);
      return failedView("tv-not-started", "", base);
    }
    // The PC still opens what the TV is to show: that is not the TV's wait.
    if (pcOpens(out, player)) return openingView(player, base);
    if (word) {
      if (tv.reason) base.detail = tv.reason;
      if (word === "starting") return view("tv-starting", base);
      if (word === "paused") {
        base.detail = base.detail || "by the TV itself";
        return view("paused", base);
      }
      if (word === "stopped") {
        base.detail = base.detail || "by the TV itself";
        return view("stopped", base);
      }
      if (word !== "playing") return view("tv-starting", base);
      return playingView(out, player, session, base, now);
    }
    if (state === "TRANSITIONING" || (state === "" && early)) return view("tv-starting", base);
    if (state === "PAUSED_PLAYBACK") {
      base.detail = "by the TV itself";
      return view("paused", base);
    }

    return playingView(out, player, session, base, now);
  }

  // The entry of TV ID when it plays on an output other than output 1.
  function ownOutputTv(renderers, id) {
    var tv = id ? rendererOf(renderers, id) : null;
    return tv && tv.output > 1 ? tv : null;
  }

  function firstOtherOutputTv(renderers, exceptId) {
    var list = renderers && Array.isArray(renderers.renderers) ? renderers.renderers : [];
    for (var i = 0; i < list.length; i++) {
      if (list[i].idx !== exceptId && list[i].output > 1) return list[i];
    }
    return null;
  }

  var OWN_PHASES = { starting: "tv-starting", playing: "playing", paused: "paused", stopped: "stopped" };
  var PLAYER_PHASES = { Paused: "paused", Ended: "ended", Stopped: "stopped", Opening: "starting" };

  // A TV's view from its own entry of "/renderers.json" alone (its state
  // word and reason, its output's channel and player state): what a TV on
  // an output other than output 1 is known by.
  function ownView(tv, devices, session) {
    var base = { tvId: tv.idx, output: tv.output > 0 ? tv.output : 0, channel: tv.channel || "",
                 controls: { toggle: null, seek: false, stop: tv.output > 0, why: "" } };
    withWhatPlays(base, { renderers: [tv] }, session, tv.idx, false);
    if (devices && !listed(devices, tv.idx)) return failedView("tv-gone", "", base);
    var word = typeof tv.state === "string" ? tv.state : "";
    if (word === "gone") return failedView("tv-gone", "", base);
    if (word === "failed") {
      return failedView(tv.reason === "The TV has not started" ? "tv-not-started" : "tv-failed", tv.reason, base);
    }
    if (word === "idle" || tv.output <= 0) return view("idle", { tvId: tv.idx, output: 0 });
    if (tv.reason) base.detail = tv.reason;
    if (tv.channel === "web" && !base.detail) base.detail = "web page";
    var phase = OWN_PHASES[word] || "tv-starting";
    if (tv.channel === "player") {
      if (phase === "playing" && PLAYER_PHASES[tv.playerState]) phase = PLAYER_PHASES[tv.playerState];
      if (tv.playerState === "Error") return failedView("playback-error", "", base);
      if (tv.playerState === "Playing" && phase === "playing") base.controls.toggle = "vlcPAUSE";
      else if (tv.playerState === "Paused") base.controls.toggle = "vlcPLAY";
    }
    if (word === "paused" || word === "stopped") base.detail = base.detail || "by the TV itself";
    return view(phase, base);
  }

  // Every TV that plays from Morvext other than SHOWNID, each as its own
  // entry tells it: for the TV bar and the list under Now on TV.
  function otherTvs(renderers, shownId, devices) {
    var list = renderers && Array.isArray(renderers.renderers) ? renderers.renderers : [];
    var views = [];
    list.forEach(function (tv) {
      if (tv.idx === shownId || !(tv.output > 0)) return;
      var own = ownView(tv, devices, null);
      if (own.phase !== "idle") views.push(own);
    });
    return views;
  }

  // The player opens the file or address and has no picture yet.
  function pcOpens(out, player) {
    return out.channel === "player" && !player.pictures && (!!player.startPending || player.state === "Opening");
  }

  function openingView(player, base) {
    base.detail = player.local ? "opening the file" : "opening the address";
    return view("starting", base);
  }

  // Playing on the TV (or a TV that does not say): what the TV shows now
  // left the PC lagMs ago.
  function playingView(out, player, session, base, now) {
    var showsAt = session.onTvAt(session.mediaAt);
    if (showsAt !== null && now < showsAt) {
      base.startsInMs = showsAt - now;
      return view("tv-starting", base);
    }
    if (out.channel === "web") {
      base.detail = base.detail || "web page";
      return view("playing", base);
    }
    if (out.channel !== "player") return view("playing", base);
    if ((player.local || player.seekable) && player.lengthMs > 0) {
      base.elapsedMs = player.timeMs;
      base.lengthMs = player.lengthMs;
    }
    switch (player.state) {
      case "Playing": return view("playing", base);
      case "Paused": return view("paused", base);
      case "Ended": {
        var endsAt = session.onTvAt(session.endedAt);
        return view(endsAt !== null && now < endsAt ? "playing" : "ended", base);
      }
      case "Stopped":
        if (player.startPending) return view("tv-starting", base);
        base.detail = base.detail || "player stopped";
        return view("stopped", base);
      default:
        return view("tv-starting", base);
    }
  }

  function clock(ms) {
    var seconds = Math.max(0, Math.floor(ms / 1000));
    var hours = Math.floor(seconds / 3600);
    var minutes = Math.floor(seconds / 60) % 60;
    var rest = ("0" + (seconds % 60)).slice(-2);
    return hours ? hours + ":" + ("0" + minutes).slice(-2) + ":" + rest : minutes + ":" + rest;
  }

  // The one line under the title: "Playing on Den TV · 0:12 / 1:30". A
  // failure of the address or the file says so, not the TV.
  function stateLine(result, tvName) {
    var subject = result.failure ? result.failure.subject : "tv";
    var onTv = tvName && result.phase !== "idle" && subject === "tv";
    var first = SUBJECT_LINES[subject] || result.label + (onTv ? " on " + tvName : "");
    var parts = [first];
    if (result.detail) parts.push(result.detail);
    if (result.startsInMs !== null) parts.push("about " + Math.ceil(result.startsInMs / 1000) + " s");
    if (result.elapsedMs !== null && result.lengthMs) {
      parts.push(clock(result.elapsedMs) + " / " + clock(result.lengthMs));
    }
    return parts.join(" \u00b7 ");
  }

  window.MorvextTvState = {
    Session: Session, derive: derive, otherTvs: otherTvs, stateLine: stateLine, clock: clock, labels: LABELS,
    failure: failure, TV_START_LIMIT_MS: TV_START_LIMIT_MS
  };
})();
