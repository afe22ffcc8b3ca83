// The Morvext tile interface: sections, tiles, the TV and player dock,
// adding and removing tiles, and keyboard / remote-control navigation.
(function () {
  "use strict";

  var api = window.MorvextApi;
  var page = window.MORVEXT_PAGE || {};

  var SECTIONS = [
    { key: "home", title: "Home", document: "/home.json" },
    { key: "movies", title: "Movies", document: "/movies.json" },
    { key: "music", title: "Music", document: "/music.json" },
    { key: "tv", title: "TV", document: "/tv.json" },
    { key: "apps", title: "Apps", document: "/apps.json" },
    { key: "games", title: "Games", document: "/games.json" }
  ];

  var KINDS = {
    recordings: { label: "Recordings", icon: "i-record", picture: "images/tile-recordings.svg" },
    local: { label: "File on the PC", icon: "i-file", picture: "images/tile-local.svg" },
    remote: { label: "Stream", icon: "i-stream", picture: "images/tile-remote.svg" },
    web: { label: "Web page", icon: "i-globe", picture: "images/tile-web.svg" },
    extweb: { label: "Web page, own browser", icon: "i-external", picture: "images/tile-web.svg" }
  };

  var PICTURES = [
    "images/tile-movie.svg", "images/tile-music.svg", "images/tile-tv.svg", "images/tile-app.svg",
    "images/tile-game.svg", "images/tile-web.svg", "images/tile-remote.svg", "images/tile-local.svg"
  ];

  var POLL_MS = 1000;
  var TV_KEY = "morvext.tv";

  var state = {
    section: "home",
    tiles: {},          // section key -> tile objects of its last document
    devices: [],
    status: null,       // last /devices.json
    online: true,
    rememberedTv: readStored(TV_KEY),
    lastPlayed: null,   // {title, image, tvId}
    pendingPlay: null   // the target waiting for a TV choice
  };

  function $(id) { return document.getElementById(id); }

  function readStored(key) {
    try { return window.localStorage.getItem(key) || ""; } catch (ignored) { return ""; }
  }
  function writeStored(key, value) {
    try {
      if (value) window.localStorage.setItem(key, value); else window.localStorage.removeItem(key);
    } catch (ignored) { /* private mode: remembered for this page only */ }
  }

  // A value the server did not fill in (a page opened from a plain file
  // server) still reads as its placeholder word.
  function pageValue(name) {
    var value = page[name] || "";
    return /^[A-Z]{6,}$/.test(value) ? "" : value;
  }

  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function icon(name, extraClass) {
    var ns = "http://www.w3.org/2000/svg";
    var svg = document.createElementNS(ns, "svg");
    svg.setAttribute("class", "icon" + (extraClass ? " " + extraClass : ""));
    svg.setAttribute("aria-hidden", "true");
    var use = document.createElementNS(ns, "use");
    use.setAttribute("href", "#" + name);
    svg.appendChild(use);
    return svg;
  }

  function clean(text) { return (text === undefined || text === null ? "" : String(text)).trim(); }

  // ---------------------------------------------------------------- toasts

  function toast(kind, title, detail) {
    var box = element("div", "toast " + kind);
    box.setAttribute("role", kind === "error" ? "alert" : "status");
    box.appendChild(element("b", "", title));
    if (detail) box.appendChild(element("span", "", detail));
    var list = $("toasts");
    list.appendChild(box);
    while (list.children.length > 4) list.removeChild(list.firstChild);
    setTimeout(function () { if (box.parentNode) box.parentNode.removeChild(box); },
      kind === "error" ? 9000 : 4000);
    return box;
  }

  function showError(what, error) {
    toast("error", what, error && error.message ? error.message : String(error));
  }

  // Runs a command from a button, shows that it is busy and what came of it.
  function run(button, promise, success) {
    if (button) { button.classList.add("busy"); button.setAttribute("aria-busy", "true"); }
    return promise.then(function (result) {
      if (success) success(result);
      return result;
    }).catch(function (error) {
      showError("That did not work", error);
    }).finally(function () {
      if (button) { button.classList.remove("busy"); button.removeAttribute("aria-busy"); }
    });
  }

  // --------------------------------------------------------------- tiles

  function kindOf(tile) {
    var target = tile.demoTarget || {};
    var cmd = clean(target.cmd);
    if (cmd === "") return "recordings";
    if (cmd === "CHROME") return "web";
    if (cmd === "EXTCHROME") return "extweb";
    return clean(target.exe) === "Local" ? "local" : "remote";
  }

  function secondLine(tile, kind) {
    var album = clean(tile.info && tile.info.album);
    if (kind === "recordings") return "Everything you recorded";
    if (album && album !== clean(tile.title)) return album;
    return KINDS[kind].label;
  }

  function pictureOf(tile, kind) {
    var image = clean(tile.image);
    return image || KINDS[kind].picture;
  }

  function sectionByKey(key) {
    for (var i = 0; i < SECTIONS.length; i++) if (SECTIONS[i].key === key) return SECTIONS[i];
    return SECTIONS[0];
  }

  function loadTiles(key) {
    return api.fetchJson(sectionByKey(key).document).then(function (doc) {
      var tiles = doc && Array.isArray(doc.tiles) ? doc.tiles : [];
      state.tiles[key] = tiles;
      return tiles;
    });
  }

  function renderTabs() {
    var nav = $("section-tabs");
    nav.textContent = "";
    SECTIONS.forEach(function (section, position) {
      var tab = element("button", "tab", section.title);
      tab.type = "button";
      tab.id = "tab-" + section.key;
      tab.setAttribute("role", "tab");
      tab.setAttribute("data-nav", "");
      tab.setAttribute("data-section", section.key);
      tab.setAttribute("aria-controls", "tile-grid");
      tab.title = section.title + " (" + (position + 1) + ")";
      tab.addEventListener("click", function () { showSection(section.key, false); });
      nav.appendChild(tab);
    });
  }

  function markTabs() {
    SECTIONS.forEach(function (section) {
      var tab = $("tab-" + section.key);
      var selected = section.key === state.section;
      tab.setAttribute("aria-selected", selected ? "true" : "false");
      tab.tabIndex = selected ? 0 : -1;
    });
  }

  function showSection(key, focusFirstTile) {
    state.section = key;
    markTabs();
    if (location.hash !== "#" + key) history.replaceState(null, "", "#" + key);
    var section = sectionByKey(key);
    $("section-title").textContent = section.title;
    $("section-note").textContent = "";
    var grid = $("tile-grid");
    grid.setAttribute("aria-busy", "true");
    return loadTiles(key).then(function (tiles) {
      if (state.section !== key) return;
      renderTiles(key, tiles);
      if (focusFirstTile) focusTile(0);
    }).catch(function (error) {
      if (state.section !== key) return;
      grid.textContent = "";
      var note = element("p", "empty-note error", "This section could not be loaded. " + error.message);
      grid.appendChild(note);
      grid.appendChild(addTileTile());
    }).finally(function () { grid.removeAttribute("aria-busy"); });
  }

  function renderTiles(key, tiles) {
    var grid = $("tile-grid");
    grid.textContent = "";
    tiles.forEach(function (tile, position) { grid.appendChild(tileElement(key, tile, position)); });
    if (tiles.length === 0) {
      grid.appendChild(element("p", "empty-note", "No tiles here yet. Add one for something you like to watch or hear."));
    }
    grid.appendChild(addTileTile());
    var count = tiles.length;
    $("section-note").textContent = count === 1 ? "1 tile" : count + " tiles";
  }

  function tileElement(sectionKey, tile, position) {
    var kind = kindOf(tile);
    var title = clean(tile.title) || KINDS[kind].label;
    var box = element("div", "tile");
    box.setAttribute("role", "listitem");
    box.setAttribute("data-kind", kind);

    var main = element("button", "tile-main");
    main.type = "button";
    main.setAttribute("data-nav", "");
    main.setAttribute("data-tile", String(position));

    var picture = element("span", "tile-picture");
    var img = element("img");
    img.alt = "";
    img.loading = "lazy";
    img.src = pictureOf(tile, kind);
    img.addEventListener("error", function onError() {
      img.removeEventListener("error", onError);
      img.src = KINDS[kind].picture;
    });
    picture.appendChild(img);
    var badge = element("span", "tile-kind");
    badge.appendChild(icon(KINDS[kind].icon));
    badge.appendChild(document.createTextNode(KINDS[kind].label));
    picture.appendChild(badge);
    main.appendChild(picture);

    var text = element("span", "tile-text");
    text.appendChild(element("span", "tile-title", title));
    text.appendChild(element("span", "tile-line", secondLine(tile, kind)));
    main.appendChild(text);
    main.setAttribute("aria-label", title + ", " + secondLine(tile, kind));
    main.addEventListener("click", function () { pickTile(tile, kind, title); });
    box.appendChild(main);

    if (tile.editable === true && kind !== "recordings") {
      var remove = element("button", "tile-delete");
      remove.type = "button";
      remove.tabIndex = -1;
      remove.title = "Remove this tile (Delete key)";
      remove.setAttribute("aria-label", "Remove " + title);
      remove.appendChild(icon("i-trash"));
      remove.addEventListener("click", function (event) {
        event.stopPropagation();
        confirmDelete(sectionKey, tile, title);
      });
      box.appendChild(remove);
      main.setAttribute("data-editable", "true");
      main.title = "Enter: play, Delete: remove";
    }
    main.morvextTile = { section: sectionKey, tile: tile, title: title };
    return box;
  }

  function addTileTile() {
    var box = element("div", "tile add");
    box.setAttribute("role", "listitem");
    var main = element("button", "tile-main");
    main.type = "button";
    main.setAttribute("data-nav", "");
    main.setAttribute("data-add-tile", "");
    main.appendChild(icon("i-plus"));
    main.appendChild(element("span", "tile-title", "Add a tile"));
    main.addEventListener("click", function () { openAddDialog(state.section); });
    box.appendChild(main);
    return box;
  }

  function focusTile(position) {
    var tiles = $("tile-grid").querySelectorAll(".tile-main");
    if (tiles.length === 0) return;
    var target = tiles[Math.max(0, Math.min(position, tiles.length - 1))];
    target.focus();
  }

  // ------------------------------------------------------------ playing

  function targetOf(tile) {
    var target = tile.demoTarget || {};
    return {
      cmd: clean(target.cmd),
      exe: clean(target.exe),
      params: clean(target.params),
      name: clean(target.name) || clean(tile.title),
      windowTitle: target.windowTitle,
      audio: target.audio,
      video: target.video
    };
  }

  function pickTile(tile, kind, title) {
    if (kind === "recordings") {
      openRecordings();
      return;
    }
    playOnTv({ target: targetOf(tile), title: title, image: pictureOf(tile, kind), kind: kind });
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
    $("tv-dialog-what").textContent = "\u201c" + play.title + "\u201d";
    renderTvDialog();
    $("tv-dialog").showModal();
    var first = $("tv-dialog-list").querySelector("button");
    if (first) first.focus();
  }

  function launch(play, tv) {
    var tvName = clean(tv.label) || "the TV";
    var note = toast("info", "Starting \u201c" + play.title + "\u201d", "on " + tvName + "\u2026");
    return api.launch(play.target, tv.idx).then(function () {
      state.lastPlayed = { title: play.title, image: play.image, tvId: tv.idx, tvName: tvName };
      renderNowOnTv();
      announcePlaying({ kind: play.kind, title: play.title, tvId: tv.idx });
      note.className = "toast ok";
      note.firstChild.textContent = "Sent \u201c" + play.title + "\u201d";
      note.lastChild.textContent = "to " + tvName;
    }).catch(function (error) {
      if (note.parentNode) note.parentNode.removeChild(note);
      showError("Could not start \u201c" + play.title + "\u201d", error);
    });
  }

  // Tells the live view what now plays, so that it can show the web page
  // itself while a web tile plays.
  function announcePlaying(detail) {
    document.dispatchEvent(new CustomEvent("morvext:now-playing", { detail: detail }));
  }

  function renderTvDialog() {
    var list = $("tv-dialog-list");
    var focusedId = document.activeElement && document.activeElement.getAttribute("data-tv");
    // When the first TV turns up while the dialog is open, it takes the focus
    // so that Enter plays on it.
    if (!focusedId && !list.querySelector("[data-tv]") && state.devices.length) focusedId = state.devices[0].idx;
    list.textContent = "";
    if (state.devices.length === 0) {
      list.appendChild(element("p", "muted",
        state.online ? "No TV found yet. Switch the TV on and connect it to the same network; it shows up here by itself."
                     : "Morvext is not answering right now."));
      return;
    }
    state.devices.forEach(function (tv) {
      var button = element("button", "choice row");
      button.type = "button";
      button.setAttribute("data-nav", "");
      button.setAttribute("data-tv", tv.idx);
      var img = element("img");
      img.alt = "";
      img.src = clean(tv.icon) || "images/device-icons/device-02.svg";
      button.appendChild(img);
      var text = element("span", "grow");
      text.appendChild(element("span", "", clean(tv.label) || "TV"));
      text.appendChild(element("small", "", tv["class"] === "devicesPlaying" ? "Playing now" : "Ready"));
      button.appendChild(text);
      button.addEventListener("click", function () {
        var play = state.pendingPlay;
        state.pendingPlay = null;
        if ($("tv-dialog-remember").checked) rememberTv(tv.idx);
        $("tv-dialog").close();
        if (play) launch(play, tv);
      });
      list.appendChild(button);
      if (focusedId === tv.idx) button.focus();
    });
  }

  function rememberTv(id) {
    state.rememberedTv = id;
    writeStored(TV_KEY, id);
    renderDevices();
  }

  // ---------------------------------------------------------- recordings

  // "_2016-04-28-10-40-27.ts" reads better as a date and time.
  function recordingLabel(name) {
    var match = /^(.*?)_?(\d{4})-(\d{2})-(\d{2})-(\d{2})-(\d{2})-(\d{2})\.ts$/.exec(name);
    if (!match) return { title: name.replace(/\.ts$/, ""), detail: name };
    var when = new Date(+match[2], +match[3] - 1, +match[4], +match[5], +match[6], +match[7]);
    var title = (match[1] ? match[1].replace(/_/g, " ").trim() + ", " : "") +
      when.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" }) + ", " +
      when.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
    return { title: title, detail: name };
  }

  function openRecordings() {
    var list = $("recordings-list");
    list.textContent = "";
    list.appendChild(element("p", "muted", "Loading the recordings\u2026"));
    $("recordings-dialog").showModal();
    api.recordings().then(function (names) {
      list.textContent = "";
      if (names.length === 0) {
        list.appendChild(element("p", "muted", "No recordings yet. While something plays, use Record now and then Stop & save."));
        return;
      }
      names.slice().sort().reverse().forEach(function (name) {
        var label = recordingLabel(String(name));
        var button = element("button", "choice row");
        button.type = "button";
        button.setAttribute("data-nav", "");
        button.setAttribute("data-recording", name);
        button.appendChild(icon("i-play"));
        var text = element("span", "grow");
        text.appendChild(element("span", "", label.title));
        text.appendChild(element("small", "", label.detail));
        button.appendChild(text);
        button.addEventListener("click", function () {
          $("recordings-dialog").close();
          playOnTv({
            target: { cmd: "VLC", exe: "Local", params: "Recordings/" + name, name: label.title },
            title: label.title,
            image: KINDS.recordings.picture,
            kind: "local"
          });
        });
        list.appendChild(button);
      });
      var first = list.querySelector("button");
      if (first) first.focus();
    }).catch(function (error) {
      list.textContent = "";
      list.appendChild(element("p", "form-error", error.message));
    });
  }

  // ------------------------------------------------------ devices & dock

  var PLAYER_STATES = {
    NothingSpecial: "idle", Opening: "opening", Buffering: "buffering", Playing: "playing",
    Paused: "paused", Stopped: "stopped", Ended: "ended", Error: "error"
  };

  function pollDevices() {
    api.fetchJson("/devices.json", 4000).then(function (status) {
      state.online = true;
      state.status = status || null;
      state.devices = status && Array.isArray(status.devices) ? status.devices.filter(function (d) {
        return d && typeof d.idx === "string";
      }) : [];
    }).catch(function (error) {
      state.online = error.kind !== "offline" ? true : false;
      if (error.kind !== "offline") state.status = { unreadable: true };
      state.devices = state.online ? state.devices : [];
    }).finally(function () {
      renderDevices();
      if ($("tv-dialog").open) renderTvDialog();
      setTimeout(pollDevices, POLL_MS);
    });
  }

  function renderDevices() {
    var list = $("tv-list");
    var focusedKey = document.activeElement && list.contains(document.activeElement)
      ? document.activeElement.getAttribute("data-tv-key") : null;
    list.textContent = "";
    if (!state.online) {
      list.appendChild(element("span", "offline-note", "Morvext is not answering \u2014 trying again\u2026"));
    } else if (state.devices.length === 0) {
      list.appendChild(element("span", "muted", "No TV found yet"));
    }
    state.devices.forEach(function (tv) {
      var playing = tv["class"] === "devicesPlaying";
      var chip = element("button", "tv-chip" + (playing ? " playing" : ""));
      chip.type = "button";
      chip.setAttribute("data-nav", "");
      chip.setAttribute("data-tv-key", "chip:" + tv.idx);
      chip.setAttribute("aria-pressed", state.rememberedTv === tv.idx ? "true" : "false");
      chip.title = state.rememberedTv === tv.idx ? "Tiles play on this TV" : "Play tiles on this TV";
      var img = element("img");
      img.alt = "";
      img.src = clean(tv.icon) || "images/device-icons/device-02.svg";
      chip.appendChild(img);
      chip.appendChild(element("span", "tv-name", clean(tv.label) || "TV"));
      chip.appendChild(element("span", "tv-status", playing ? (clean(tv.label2) ? "streaming" : "playing") : "ready"));
      chip.addEventListener("click", function () {
        rememberTv(tv.idx);
        toast("info", "Tiles now play on " + (clean(tv.label) || "this TV"));
      });
      list.appendChild(chip);
      if (playing) {
        var stop = element("button", "button tv-stop");
        stop.type = "button";
        stop.setAttribute("data-nav", "");
        stop.setAttribute("data-tv-key", "stop:" + tv.idx);
        stop.setAttribute("data-stop-tv", tv.idx);
        stop.title = "Stop streaming to " + (clean(tv.label) || "this TV");
        stop.appendChild(icon("i-stop"));
        stop.appendChild(element("span", "", "Stop TV"));
        stop.addEventListener("click", function () {
          run(stop, api.stopOnDevice(tv.idx), function () {
            announcePlaying({ kind: "none", title: "", tvId: tv.idx });
            toast("ok", "Stopped " + (clean(tv.label) || "the TV"));
          });
        });
        list.appendChild(stop);
      }
    });
    if (focusedKey) {
      var again = list.querySelector('[data-tv-key="' + cssEscape(focusedKey) + '"]');
      if (again) again.focus();
    }
    renderPlayerState();
    renderNowOnTv();
  }

  function cssEscape(text) {
    return window.CSS && CSS.escape ? CSS.escape(text) : text.replace(/["\\]/g, "\\$&");
  }

  function renderPlayerState() {
    var status = state.status;
    var player = $("player-state");
    var record = $("record-state");
    player.className = "state";
    record.className = "state";
    if (!state.online || !status) {
      player.textContent = "\u2014";
      record.textContent = "\u2014";
      return;
    }
    if (status.unreadable) {
      player.textContent = "status unreadable";
      player.classList.add("alert");
      record.textContent = "\u2014";
      return;
    }
    var words = PLAYER_STATES[status.vlcState] || clean(status.vlcState).toLowerCase() || "idle";
    var type = clean(status.vlcMediaType);
    if (type === "Header") {
      words = "intro playing";
    } else if (type && type !== "None") {
      words += " \u00b7 " + type.toLowerCase();
    }
    if (clean(status.dlnaState) === "STOPPED") words += " \u00b7 TV stopped";
    player.textContent = words;
    if (status.vlcState === "Playing" || type === "Header") player.classList.add("live");
    if (status.vlcState === "Error") player.classList.add("alert");

    if (status.recordState === "recording") {
      record.textContent = "recording";
      record.classList.add("recording");
    } else {
      record.textContent = "not recording";
    }
  }

  function renderNowOnTv() {
    var playingTv = null;
    state.devices.forEach(function (tv) { if (!playingTv && tv["class"] === "devicesPlaying") playingTv = tv; });
    var last = state.lastPlayed;
    var image = $("now-on-tv-image");
    var title = $("now-title");
    var detail = $("now-detail");
    if (last && (!playingTv || playingTv.idx === last.tvId)) {
      title.textContent = last.title;
      detail.textContent = playingTv ? "Streaming to " + (clean(playingTv.label) || last.tvName) : "Sent to " + last.tvName;
      if (image.getAttribute("src") !== last.image) image.src = last.image;
      image.hidden = false;
    } else if (playingTv) {
      title.textContent = "Streaming";
      detail.textContent = "to " + (clean(playingTv.label) || "a TV");
      image.hidden = true;
    } else {
      title.textContent = "Nothing yet";
      detail.textContent = "Pick a tile to play it on a TV";
      image.hidden = true;
    }
  }

  function wireDock() {
    document.querySelectorAll("[data-player]").forEach(function (button) {
      button.addEventListener("click", function () { playerCommand(button.getAttribute("data-player"), button); });
    });
    document.querySelectorAll("[data-record]").forEach(function (button) {
      button.addEventListener("click", function () {
        var word = button.getAttribute("data-record");
        var done = { recordNowPressed: "Recording started", recordThenPressed: "Recording kept from the last start",
                     stopPressed: "Recording saved to the recordings list" };
        run(button, api.record(word), function () { toast("ok", done[word]); });
      });
    });
  }

  function playerCommand(word, button) {
    var done = { vlcPLAY: "Playing", vlcPAUSE: "Paused", vlcSTOP: "Stopped", vlcRWND: "Rewinding", vlcFFWD: "Fast forward" };
    run(button || null, api.player(word), function (answer) {
      if (answer === "INHEADER") toast("info", "The intro is playing", "Play and pause work once it has finished.");
      else toast("ok", done[word]);
    });
  }

  // -------------------------------------------------------- adding tiles

  var addState = { local: null };

  function addKind() {
    var checked = document.querySelector('#add-kinds input[name="kind"]:checked');
    return checked ? checked.value : "local";
  }

  function openAddDialog(sectionKey) {
    var select = $("add-section");
    select.textContent = "";
    SECTIONS.forEach(function (section) {
      var option = element("option", "", section.title);
      option.value = section.key;
      select.appendChild(option);
    });
    select.value = sectionKey;
    $("add-address").value = "";
    $("add-name").value = "";
    addState.local = null;
    $("add-thumb").hidden = true;
    $("add-file-note").textContent = "Morvext opens a file window on the PC.";
    hideAddError();
    renderPictureChoices("");
    updateAddKind();
    $("add-dialog").showModal();
    var checked = document.querySelector('#add-kinds input[name="kind"]:checked');
    if (checked) checked.focus();
  }

  function renderPictureChoices(selected) {
    var list = $("add-picture-list");
    list.textContent = "";
    PICTURES.forEach(function (src, position) {
      var label = element("label", "picture");
      var input = element("input");
      input.type = "radio";
      input.name = "picture";
      input.value = src;
      input.setAttribute("data-nav", "");
      input.setAttribute("aria-label", src.replace(/^images\/tile-|\.svg$/g, "") + " picture");
      if (src === selected || (!selected && position === 0)) input.checked = true;
      var img = element("img");
      img.alt = "";
      img.src = src;
      label.appendChild(input);
      label.appendChild(img);
      list.appendChild(label);
    });
  }

  function defaultPicture(kind, sectionKey) {
    if (kind === "web" || kind === "extweb") return "images/tile-web.svg";
    var bySection = { movies: "images/tile-movie.svg", music: "images/tile-music.svg", tv: "images/tile-tv.svg",
                      apps: "images/tile-app.svg", games: "images/tile-game.svg" };
    return bySection[sectionKey] || "images/tile-remote.svg";
  }

  function updateAddKind() {
    var kind = addKind();
    var form = $("add-form");
    form.classList.toggle("add-dialog-local", kind === "local");
    form.classList.toggle("add-dialog-address", kind !== "local");
    var address = $("add-address");
    address.placeholder = kind === "remote" ? "http://radio.example/stream.mp3 or rtsp://\u2026" : "https://";
    var current = document.querySelector('#add-picture-list input:checked');
    var wanted = defaultPicture(kind, $("add-section").value);
    if (!current || !current.userPicked) {
      var match = document.querySelector('#add-picture-list input[value="' + wanted + '"]');
      if (match) match.checked = true;
    }
    hideAddError();
  }

  function showAddError(text) {
    var box = $("add-error");
    box.textContent = text;
    box.hidden = false;
  }
  function hideAddError() { $("add-error").hidden = true; }

  // Morvext stores plain ASCII only and ends a value at the first other
  // character; accents are dropped here so that the rest of a title stays.
  function plainText(text) {
    return text.normalize("NFKD").replace(/[\u0300-\u036f]/g, "")
      .replace(/[\u2018\u2019]/g, "'").replace(/[\u201c\u201d]/g, "\"").replace(/[\u2013\u2014]/g, "-")
      .replace(/[\u0000-\u001f\u007f]/g, " ").replace(/[^\u0020-\u007e]/g, "").trim();
  }

  function normaliseAddress(text) {
    var value = text.trim();
    if (!value) return "";
    if (!/^[a-z][a-z0-9+.-]*:/i.test(value)) value = "http://" + value;
    try {
      return new URL(value).href; // percent-encodes anything outside ASCII
    } catch (ignored) {
      return null;
    }
  }

  function chooseLocalFile() {
    var button = $("add-choose-file");
    var note = $("add-file-note");
    hideAddError();
    note.textContent = "Choose the file in the window on the PC\u2026";
    run(button, api.makeLocalThumb(), function (result) {
      if (result === "CANCELLED") {
        note.textContent = "No file chosen.";
        return;
      }
      addState.local = result;
      var thumb = $("add-thumb");
      thumb.src = result.THUMB;
      thumb.hidden = false;
      note.textContent = clean(result.TITLE) || "File chosen";
      var name = $("add-name");
      if (!name.value.trim()) name.value = plainText(clean(result.TITLE).replace(/\.[A-Za-z0-9]{1,5}$/, "")).slice(0, 64);
    }).then(function () {
      if (!addState.local) note.textContent = note.textContent || "Morvext opens a file window on the PC.";
    });
  }

  function submitAdd(event) {
    event.preventDefault();
    hideAddError();
    var kind = addKind();
    var sectionKey = $("add-section").value;
    var rawTitle = $("add-name").value;
    var title = plainText(rawTitle).slice(0, 64);
    var tile = { section: sectionKey, title: title };

    if (kind === "local") {
      if (!addState.local) { showAddError("Choose a file on the PC first."); return; }
      tile.location = "Local";
      tile.cmd = "VLC";
      tile.params = addState.local.ID;
      tile.image = addState.local.THUMB;
    } else {
      var address = normaliseAddress($("add-address").value);
      if (!address) {
        showAddError(address === null ? "That address cannot be used. Check it and try again." : "Type the address first.");
        $("add-address").focus();
        return;
      }
      if (address.length > 511) { showAddError("That address is too long (at most 511 characters)."); return; }
      var picture = document.querySelector('#add-picture-list input:checked');
      tile.location = "Remote";
      tile.cmd = kind === "remote" ? "VLC" : kind === "web" ? "CHROME" : "EXTCHROME";
      tile.params = address;
      tile.image = picture ? picture.value : defaultPicture(kind, sectionKey);
    }
    if (!title) {
      showAddError(rawTitle.trim() ? "Use letters from A to Z and digits for the title." : "Give the tile a title.");
      $("add-name").focus();
      return;
    }

    var submit = $("add-submit");
    submit.disabled = true;
    // The new tile goes after the last tile of the section as it is now.
    loadTiles(sectionKey).then(function (tiles) {
      tile.index = tiles.length;
      return api.saveTile(tile);
    }).then(function () {
      $("add-dialog").close();
      toast("ok", "Added \u201c" + title + "\u201d", "to " + sectionByKey(sectionKey).title);
      return showSection(sectionKey, false).then(function () { focusTile(tile.index); });
    }).catch(function (error) {
      showAddError(error.message);
    }).finally(function () { submit.disabled = false; });
  }

  function wireAddDialog() {
    document.querySelectorAll('#add-kinds input[name="kind"]').forEach(function (input) {
      input.addEventListener("change", updateAddKind);
    });
    $("add-section").addEventListener("change", updateAddKind);
    $("add-picture-list").addEventListener("change", function (event) { event.target.userPicked = true; });
    $("add-choose-file").addEventListener("click", chooseLocalFile);
    $("add-form").addEventListener("submit", submitAdd);
    $("add-cancel").addEventListener("click", function () { $("add-dialog").close(); });
    $("add-tile-button").addEventListener("click", function () { openAddDialog(state.section); });
  }

  // ------------------------------------------------------ removing tiles

  var pendingDelete = null;

  function confirmDelete(sectionKey, tile, title) {
    pendingDelete = { section: sectionKey, tile: tile, title: title };
    $("confirm-text").textContent = "\u201c" + title + "\u201d will be removed from " + sectionByKey(sectionKey).title + ".";
    $("confirm-dialog").showModal();
    $("confirm-ok").focus();
  }

  function wireConfirmDialog() {
    $("confirm-dialog").addEventListener("close", function () {
      var job = pendingDelete;
      pendingDelete = null;
      if (!job || $("confirm-dialog").returnValue !== "ok") return;
      var index = parseInt(job.tile.id, 10);
      api.deleteTile(index, job.section).then(function () {
        toast("ok", "Removed \u201c" + job.title + "\u201d");
        return showSection(job.section, false).then(function () { focusTile(index); });
      }).catch(function (error) { showError("Could not remove \u201c" + job.title + "\u201d", error); });
    });
  }

  // -------------------------------------------------------- more dialog

  function wireMoreDialog() {
    $("more-button").addEventListener("click", function () {
      var parts = [];
      var version = pageValue("version");
      if (version) parts.push("Version " + version);
      var address = pageValue("httpAddress");
      if (address) parts.push("On a tablet, open http://" + address + "/index.html");
      $("about-text").textContent = parts.join(" \u00b7 ");
      $("more-dialog").showModal();
    });
    document.querySelectorAll("[data-simple]").forEach(function (button) {
      button.addEventListener("click", function () {
        var word = button.getAttribute("data-simple");
        var done = { help: "The help page opens on the PC", showUI: "The Morvext window is in front on the PC",
                     extChromeToFront: "The web capture browser is in front on the PC" };
        run(button, api.simple(word, button.firstChild.textContent.trim()), function () { toast("ok", done[word]); });
      });
    });
  }

  // ----------------------------------------------- keyboard and remote

  function openDialog() {
    var dialogs = document.querySelectorAll("dialog[open]");
    return dialogs.length ? dialogs[dialogs.length - 1] : null;
  }

  function visible(node) {
    if (node.disabled) return false;
    var box = node.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  }

  // Moves the focus in the pressed direction: left and right stay in the
  // row, up and down go to the nearest row and there to the control closest
  // in line. The controls are the tabs, tiles, TV chips, dock buttons and,
  // in a dialog, the dialog's own.
  function moveFocus(direction) {
    var root = openDialog() || document;
    var candidates = Array.prototype.filter.call(root.querySelectorAll("[data-nav]"), visible);
    var current = document.activeElement;
    if (!current || candidates.indexOf(current) < 0) {
      var start = openDialog() ? candidates[0] : $("tile-grid").querySelector(".tile-main") || candidates[0];
      if (start) start.focus();
      return;
    }
    var from = current.getBoundingClientRect();
    var horizontal = direction === "left" || direction === "right";
    var forward = direction === "right" || direction === "down";
    var boxes = [];
    candidates.forEach(function (node) {
      if (node === current) return;
      var box = node.getBoundingClientRect();
      var gap = horizontal ? (forward ? box.left - from.right : from.left - box.right)
                           : (forward ? box.top - from.bottom : from.top - box.bottom);
      var centreShift = horizontal ? (box.left + box.right - from.left - from.right) / 2
                                   : (box.top + box.bottom - from.top - from.bottom) / 2;
      if ((forward ? centreShift : -centreShift) <= 1 || gap < -4) return;
      boxes.push({ node: node, box: box, gap: gap });
    });
    var best = null;
    if (horizontal) {
      boxes.forEach(function (c) {
        var overlap = Math.min(c.box.bottom, from.bottom) - Math.max(c.box.top, from.top);
        if (overlap <= 0) return;
        if (!best || c.gap < best.gap) best = c;
      });
    } else if (boxes.length) {
      var nearest = boxes.reduce(function (a, b) { return b.gap < a.gap ? b : a; });
      var fx = (from.left + from.right) / 2;
      boxes.forEach(function (c) {
        var sameRow = Math.min(c.box.bottom, nearest.box.bottom) - Math.max(c.box.top, nearest.box.top) > 0;
        if (!sameRow) return;
        c.shift = Math.abs((c.box.left + c.box.right) / 2 - fx);
        if (!best || c.shift < best.shift) best = c;
      });
    }
    if (best) {
      best.node.focus();
      best.node.scrollIntoView({ block: "nearest", inline: "nearest" });
    }
  }

  var ARROWS = { ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down" };

  function onKey(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    var target = event.target;
    var typing = target && (target.tagName === "INPUT" && target.type === "text" || target.tagName === "TEXTAREA");
    var inSelect = target && target.tagName === "SELECT";
    var direction = ARROWS[event.key];
    if (direction) {
      if (typing && (direction === "left" || direction === "right")) return;
      if (inSelect && (direction === "up" || direction === "down")) return;
      event.preventDefault();
      moveFocus(direction);
      return;
    }
    if (event.key === "Enter" && target && target.tagName === "INPUT" &&
        (target.type === "radio" || target.type === "checkbox")) {
      // A remote has no space bar: Enter picks the choice instead of
      // sending the form.
      event.preventDefault();
      target.click();
      return;
    }
    if (typing) return;
    var dialog = openDialog();
    if ((event.key === "BrowserBack" || event.key === "GoBack" || event.key === "Backspace") && dialog) {
      event.preventDefault();
      dialog.close();
      return;
    }
    if (!dialog && (event.key === "Delete" || event.key === "ContextMenu") && target && target.morvextTile) {
      var info = target.morvextTile;
      if (info.tile.editable === true && kindOf(info.tile) !== "recordings") {
        event.preventDefault();
        confirmDelete(info.section, info.tile, info.title);
      }
      return;
    }
    if (!dialog && /^[1-6]$/.test(event.key)) {
      event.preventDefault();
      showSection(SECTIONS[+event.key - 1].key, true);
      return;
    }
    var media = {
      MediaPlay: "vlcPLAY", MediaPause: "vlcPAUSE", MediaStop: "vlcSTOP",
      MediaFastForward: "vlcFFWD", MediaTrackNext: "vlcFFWD", MediaRewind: "vlcRWND", MediaTrackPrevious: "vlcRWND"
    };
    if (event.key === "MediaPlayPause") {
      event.preventDefault();
      playerCommand(state.status && state.status.vlcState === "Playing" ? "vlcPAUSE" : "vlcPLAY");
    } else if (media[event.key]) {
      event.preventDefault();
      playerCommand(media[event.key]);
    }
  }

  // -------------------------------------------------------------- start

  function start() {
    renderTabs();
    wireDock();
    wireAddDialog();
    wireConfirmDialog();
    wireMoreDialog();
    $("tv-dialog").addEventListener("close", function () { state.pendingPlay = null; });
    document.addEventListener("keydown", onKey);
    var fromHash = location.hash.replace(/^#/, "");
    showSection(sectionByKey(fromHash).key === fromHash ? fromHash : "home", true);
    window.addEventListener("hashchange", function () {
      var key = location.hash.replace(/^#/, "");
      if (sectionByKey(key).key === key && key !== state.section) showSection(key, true);
    });
    pollDevices();
    // Inside the PC's own interface window (its browser names itself
    // "MorvextUI"), the page asks Morvext to show that window once it is drawn.
    if (/\bMorvextUI\//.test(navigator.userAgent)) api.simple("showUI", "Showing the Morvext window").catch(function () {});
  }

  window.MorvextUi = { state: state, showSection: showSection };
  start();
})();
