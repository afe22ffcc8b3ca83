// The Morvext tile interface: picking a tile and a TV, keeping the TV bar
// and the Now on TV place in step with what really happens, recording,
// removing tiles and the More dialog.
(function () {
  "use strict";

  var P = window.MorvextPage;
  var api = window.MorvextApi;
  var S = window.MorvextTvState;
  var M = window.MorvextTiles;

  var POLL_MS = 1000;
  var TV_KEY = "morvext.tv";
  var TEXT_SIZE_KEY = "morvext.textSize";

  var state = {
    devices: [],
    status: null,     // the last "/devices.json"
    renderers: null,  // the last "/renderers.json" (null: not served)
    online: true,
    rememberedTv: P.readStored(TV_KEY),
    pendingPlay: null, // the tile waiting for a TV choice
    view: null         // what MorvextTvState.derive made of it all
  };
  var session = new S.Session();

  var tiles = new M.Tiles({
    pick: pickTile,
    add: function (sectionKey) { addTile.open(sectionKey); },
    edit: function (sectionKey, tile) { addTile.edit(sectionKey, tile); },
    remove: confirmDelete
  });
  var addTile = new window.MorvextAddTile({
    api: api, sections: M.SECTIONS, sectionByKey: M.sectionByKey,
    loadTiles: function (key) { return tiles.load(key); },
    showSection: function (key, focus) { return tiles.show(key, focus); },
    focusTile: function (position) { tiles.focus(position); },
    desktop: function () { return state.renderers && state.renderers.pc ? !!state.renderers.pc.desktop : null; }
  });
  var tvBar = new window.MorvextTvBar(function (tv) {
    rememberTv(tv.idx);
    P.toast("info", "Tiles now play on " + (P.clean(tv.label) || "this TV"));
  });
  var nowOnTv = new window.MorvextNowOnTv({ player: playerCommand, stop: stopTv });
  var mediaControls = new window.MorvextMediaControls(P.$("now-media"), playerSetting);

  // ------------------------------------------------------------ playing

  function pickTile(tile, kind, title) {
    if (kind === "recordings") {
      window.MorvextRecordings.open(api, playOnTv);
      return;
    }
    playOnTv({ target: M.targetOf(tile), title: title, image: tile.image, kind: kind });
  }

  function deviceById(id) {
    for (var i = 0; i < state.devices.length; i++) if (state.devices[i].idx === id) return state.devices[i];
    return null;
  }

  function playOnTv(play) {
    var tv = state.rememberedTv && deviceById(state.rememberedTv);
    if (tv) {
      launch(play, tv);
      return;
    }
    state.pendingPlay = play;
    P.$("tv-dialog-what").textContent = "\u201c" + play.title + "\u201d";
    renderTvDialog();
    P.$("tv-dialog").showModal();
    var first = P.$("tv-dialog-list").querySelector("button");
    if (first) first.focus();
  }

  function launch(play, tv) {
    var now = Date.now();
    // The built-in browser must run for a web page to reach the TV: without
    // it the launch would stream the intro and then nothing.
    var web = state.renderers && state.renderers.web;
    // A browser that is not running is started by Morvext for the tile; only
    // an installation without one cannot show web pages at all.
    if (play.kind === "web" && web && !web.browser && !web.installed) {
      session.failed("web-unavailable", "", play, tv.idx, now);
      render();
      return;
    }
    session.launched(play, tv.idx, now);
    render();
    api.launch(play.target, tv.idx).then(function () {
      session.answered(Date.now());
      pollSoon();
    }).catch(function (error) {
      var code = error.kind === "offline" ? "offline" : "launch-refused";
      session.failed(code, error.kind === "refused" ? "" : error.message, play, tv.idx, Date.now());
      render();
    });
  }

  function stopTv(tvId, button) {
    P.run(button, api.stopOnDevice(tvId), function () {
      session.stopping();
      pollSoon();
    });
  }

  // TVID: the TV the command is for (default: the TV Now on TV shows).
  function playerCommand(word, button, tvId) {
    if (word === "toggle") word = state.view && state.view.controls.toggle;
    if (word === "stop") {
      if (state.view && state.view.controls.stop) stopTv(state.view.tvId, P.$("stop-tv"));
      return;
    }
    if (!word) return;
    var on = tvId || (state.view && state.view.output > 0 ? state.view.tvId : "");
    P.run(button || null, api.player(word, on), function (answer) {
      if (answer === "INHEADER") P.toast("info", "The intro is playing", "Play and pause work once it has finished.");
      pollSoon();
    });
  }

  // The seek bar, Start over, the tracks and the volume: their commands.
  function playerSetting(text, what, control) {
    P.run(null, api.playerSetting(text, what), function (answer) {
      if (answer === "INHEADER") P.toast("info", "The intro is playing", "The film's controls work once it has finished.");
      pollSoon();
    });
    if (control && control.blur && control.tagName === "SELECT") control.blur();
  }

  function renderTvDialog() {
    var list = P.$("tv-dialog-list");
    var focusedId = document.activeElement && document.activeElement.getAttribute("data-tv");
    // When the first TV turns up while the dialog is open, it takes the focus
    // so that Enter plays on it.
    if (!focusedId && !list.querySelector("[data-tv]") && state.devices.length) focusedId = state.devices[0].idx;
    list.textContent = "";
    if (state.devices.length === 0) {
      var gone = tvBar.goneNames();
      list.appendChild(P.element("p", "muted",
        !state.online ? "Morvext is not answering right now." :
        gone.length === 1 ? gone[0] + " went away. Switch it on and check that it is on the same network; " +
          "it shows up here again by itself." :
        gone.length ? gone.join(", ") + " went away. Switch them on and check that they are on the same network; " +
          "they show up here again by themselves." :
        "No TV found yet. Switch the TV on and connect it to the same network; it shows up here by itself."));
      return;
    }
    state.devices.forEach(function (tv) {
      var button = P.element("button", "choice row");
      button.type = "button";
      button.setAttribute("data-nav", "");
      button.setAttribute("data-tv", tv.idx);
      var img = P.element("img");
      img.alt = "";
      img.src = P.clean(tv.icon) || "images/device-icons/device-02.svg";
      button.appendChild(img);
      var text = P.element("span", "grow");
      text.appendChild(P.element("span", "", P.clean(tv.label) || "TV"));
      var busy = state.view && state.view.tvId === tv.idx && state.view.phase !== "idle";
      text.appendChild(P.element("small", "", busy ? state.view.label : "Ready"));
      button.appendChild(text);
      button.addEventListener("click", function () {
        var play = state.pendingPlay;
        state.pendingPlay = null;
        if (P.$("tv-dialog-remember").checked) rememberTv(tv.idx);
        P.$("tv-dialog").close();
        if (play) launch(play, tv);
      });
      list.appendChild(button);
      if (focusedId === tv.idx) button.focus();
    });
  }

  function rememberTv(id) {
    state.rememberedTv = id;
    P.writeStored(TV_KEY, id);
    render();
  }

  // --------------------------------------------------------- the status

  var pollTimer = 0;

  function poll() {
    clearTimeout(pollTimer);
    pollTimer = 0;
    var devices = api.fetchJson("/devices.json", 4000);
    // An empty answer (a Morvext without the document) reads as null.
    var renderers = api.fetchJson("/renderers.json", 4000).catch(function () { return null; });
    Promise.all([devices, renderers]).then(function (documents) {
      var status = documents[0];
      state.online = true;
      state.status = status || null;
      state.renderers = documents[1] && documents[1].output ? documents[1] : null;
      state.devices = status && Array.isArray(status.devices) ? status.devices.filter(function (d) {
        return d && typeof d.idx === "string";
      }) : [];
      session.observe(state.status, state.renderers, Date.now());
    }).catch(function (error) {
      state.online = error.kind !== "offline";
      if (!state.online) {
        state.devices = [];
        state.status = null;
      }
    }).finally(function () {
      render();
      if (P.$("tv-dialog").open) renderTvDialog();
      if (!pollTimer) pollTimer = setTimeout(poll, POLL_MS);
    });
  }

  // Right after a command the documents change: look sooner than the next
  // round.
  function pollSoon() {
    clearTimeout(pollTimer);
    pollTimer = setTimeout(poll, 250);
  }

  function nowOnTvInfo(view) {
    var renderers = state.renderers;
    var out = renderers ? renderers.output : {};
    // A TV on another output is known by its own entry's channel.
    if (view.output > 1) out = { channel: view.channel };
    var web = renderers ? renderers.web : {};
    var tv = deviceById(view.tvId);
    // What plays is the server's word (or this page's press not yet told).
    var title = view.title || "";
    if (!title && view.phase !== "idle" && view.phase !== "stopped") {
      title = view.phase === "starting" ? "Intro" : out.channel === "web" ? "A web page" : "Something from Morvext";
    }
    var kind = view.kind || "";
    // The user's own browser takes the tablet's input only on a box without
    // a desktop, where it runs on a display of its own.
    var pcDesktop = !!(renderers && renderers.pc && renderers.pc.desktop);
    var ownBrowser = kind === "extweb";
    return {
      title: title,
      image: view.image || "",
      tvName: tv ? P.clean(tv.label) || "the TV" : "",
      webPictures: out.channel === "web" && !!web.pictures,
      mouse: kind === "web" || (ownBrowser && !pcDesktop) || (!kind && !!web.browser),
      inputNote: !ownBrowser ? "" : pcDesktop ?
        "The person at the PC has the mouse: the page takes clicks and typing there. Click in the page on the PC to let it play sound." : ""
    };
  }

  function render() {
    var now = Date.now();
    // Before the first answer nothing is known to play.
    var view = !state.online ? S.derive(null, null, session, now) :
      S.derive(state.status || { devices: [] }, state.renderers, session, now);
    state.view = view;
    var others = state.online ? S.otherTvs(state.renderers, view.tvId, state.status) : [];
    tvBar.render(state.devices, state.online, [view].concat(others), state.rememberedTv);
    nowOnTv.render(view, state.online ? nowOnTvInfo(view) : { title: "", image: "", tvName: "" });
    nowOnTv.renderOthers(others.map(function (other) {
      var info = nowOnTvInfo(other);
      return { view: other, title: info.title, tvName: info.tvName };
    }));
    var renderers = state.online ? state.renderers : null;
    // The film's settings are those of output 1's player; a web page there
    // has its volume.
    var outputOne = view.output !== 2 && !!renderers;
    var page = outputOne && renderers.output.channel === "web" && view.phase === "playing" &&
      typeof renderers.output.volume === "number" ? { volume: renderers.output.volume } : null;
    mediaControls.render(renderers && renderers.player, outputOne &&
      renderers.output.channel === "player" && !renderers.output.intro &&
      ["playing", "paused"].indexOf(view.phase) >= 0, page);
    renderRecordState();
  }

  function renderRecordState() {
    var status = state.status;
    var record = P.$("record-state");
    record.className = "state";
    if (!state.online || !status) {
      P.setText(record, "\u2014");
      return;
    }
    if (status.recordState === "recording") {
      P.setText(record, "recording");
      record.classList.add("recording");
    } else {
      P.setText(record, "not recording");
    }
  }

  function wireRecording() {
    document.querySelectorAll("[data-record]").forEach(function (button) {
      button.addEventListener("click", function () {
        var word = button.getAttribute("data-record");
        var done = { recordNowPressed: "Recording started", recordThenPressed: "Recording kept from the last start",
                     stopPressed: "Recording saved to the recordings list" };
        P.run(button, api.record(word), function () {
          P.toast("ok", done[word]);
          pollSoon();
        });
      });
    });
  }

  // ------------------------------------------------------ removing tiles

  function confirmDelete(sectionKey, tile, title) {
    var text = "\u201c" + title + "\u201d will be removed from " + M.sectionByKey(sectionKey).title + ".";
    P.confirm("Remove this tile?", text, "Remove").then(function (yes) {
      if (!yes) return;
      var index = parseInt(tile.id, 10);
      api.deleteTile(index, sectionKey).then(function () {
        P.toast("ok", "Removed \u201c" + title + "\u201d");
        return tiles.show(sectionKey, false).then(function () { tiles.focus(index); });
      }).catch(function (error) { P.showError("Could not remove \u201c" + title + "\u201d", error); });
    });
  }

  // -------------------------------------------------------- more dialog

  function setTextSize(size) {
    document.documentElement.classList.toggle("sofa", size === "sofa");
    P.writeStored(TEXT_SIZE_KEY, size === "sofa" ? "sofa" : "");
  }

  function aboutText() {
    var parts = [];
    var release = P.pageValue("release") || P.pageValue("version");
    if (release) parts.push("Morvext " + release);
    var address = P.pageValue("httpAddress");
    if (address) parts.push("On a tablet, open http://" + address + "/index.html");
    return parts.join(" \u00b7 ");
  }

  function wireMoreDialog() {
    P.$("more-button").addEventListener("click", function () {
      P.$("about-text").textContent = aboutText();
      var size = P.readStored(TEXT_SIZE_KEY) === "sofa" ? "sofa" : "standard";
      var choice = document.querySelector('#text-size input[value="' + size + '"]');
      if (choice) choice.checked = true;
      P.$("more-dialog").showModal();
    });
    document.querySelectorAll('#text-size input[name="text-size"]').forEach(function (input) {
      input.addEventListener("change", function () { if (input.checked) setTextSize(input.value); });
    });
    document.querySelectorAll("[data-simple]").forEach(function (button) {
      button.addEventListener("click", function () {
        var word = button.getAttribute("data-simple");
        var done = { help: "The help page opens on the PC", showUI: "The Morvext window is in front on the PC",
                     extChromeToFront: "The web capture browser is in front on the PC" };
        P.run(button, api.simple(word, button.firstChild.textContent.trim()), function () { P.toast("ok", done[word]); });
      });
    });
  }

  // -------------------------------------------------------------- start

  function start() {
    wireRecording();
    wireMoreDialog();
    P.$("add-tile-button").addEventListener("click", function () { addTile.open(tiles.section); });
    P.$("tv-dialog").addEventListener("close", function () { state.pendingPlay = null; });
    window.MorvextNavigation.install({
      section: function (number) { tiles.show(M.SECTIONS[number - 1].key, true); },
      remove: function (target) {
        var info = target.morvextTile;
        if (!tiles.removable(info.tile)) return false;
        confirmDelete(info.section, info.tile, info.title);
        return true;
      },
      edit: function (target) {
        var info = target.morvextTile;
        if (!tiles.removable(info.tile)) return false;
        addTile.edit(info.section, info.tile);
        return true;
      },
      media: playerCommand
    });
    var fromHash = location.hash.replace(/^#/, "");
    tiles.show(M.sectionByKey(fromHash).key === fromHash ? fromHash : "home", true);
    window.addEventListener("hashchange", function () {
      var key = location.hash.replace(/^#/, "");
      if (M.sectionByKey(key).key === key && key !== tiles.section) tiles.show(key, true);
    });
    render();
    poll();
    // Inside the PC's own interface window (its browser names itself
    // "MorvextUI"), the page asks Morvext to show that window once it is drawn.
    if (/\bMorvextUI\//.test(navigator.userAgent)) api.simple("showUI", "Showing the Morvext window").catch(function () {});
  }

  window.MorvextUi = { state: state, session: session, tiles: tiles, render: render };
  start();
})();
