// "Now on TV": the one place that shows what the TV shows. The live picture
// (the thumbnail stream of the live output; larger when opened, full screen
// on a tap; the web page itself, with mouse input into it, while a web tile
// plays and its pictures arrive), the title and the state, the failure with
// what to do, the player controls and Stop.
(function () {
  "use strict";

  var P = window.MorvextPage;
  var L = window.MorvextLivePictures;
  var S = window.MorvextTvState;

  function touchScreen() {
    return navigator.maxTouchPoints > 0 || (window.matchMedia && matchMedia("(any-pointer: coarse)").matches);
  }

  function toolButton(id, label, iconName) {
    var button = P.element("button", "button icon-only small");
    button.type = "button";
    button.id = id;
    button.setAttribute("data-nav", "");
    button.setAttribute("aria-label", label);
    button.title = label;
    button.appendChild(P.icon(iconName));
    return button;
  }

  // ACTIONS: player(word, button) and stop(tvId, button).
  function NowOnTv(actions) {
    var self = this;
    self.actions = actions;
    self.place = P.$("now-on-tv");
    self.pictureBox = P.$("now-picture");
    self.title = P.$("now-title");
    self.state = P.$("now-state");
    self.alert = P.$("now-alert");
    self.toggle = P.$("play-pause");
    self.seekButtons = Array.prototype.slice.call(self.place.querySelectorAll('[data-player="vlcRWND"], [data-player="vlcFFWD"]'));
    self.stop = P.$("stop-tv");
    self.dock = P.$("dock");
    self.expand = P.$("now-expand");
    self.announce = P.$("now-announce");
    self.announced = "";
    self.alertKey = "";
    self.large = false;
    self.live = false;
    self.webShown = false;
    self.build();

    var url = "ws://" + L.serverAddress(self.pictureBox) + "/";
    self.thumbs = new L.PictureStream(url, L.THUMB_PROTOCOL, "justThumb", self.thumbImage, function (state) {
      self.pictureBox.setAttribute("data-stream", state);
    });
    self.pictures = new L.PictureStream(url, L.IMAGE_PROTOCOL, "justImage", self.webImage, function () {});
    self.control = new L.Channel(url, L.CONTROL_PROTOCOL, { open: function () {}, message: function () {}, down: function () {} });
    var takesInput = function () { return self.webShown && self.mouse && self.control.isOpen(); };
    L.MouseInput(self.webImage, self.control, takesInput);
    L.KeyboardInput(self.keyField, self.webImage, self.control, takesInput);
    document.addEventListener("visibilitychange", function () {
      self.thumbs.resume();
      self.pictures.resume();
    });
    if (window.WebSocket) self.thumbs.start();

    self.toggle.addEventListener("click", function () {
      var word = self.toggle.getAttribute("data-word");
      if (word) actions.player(word, self.toggle);
    });
    self.seekButtons.forEach(function (button) {
      button.addEventListener("click", function () { actions.player(button.getAttribute("data-player"), button); });
    });
    self.stop.addEventListener("click", function () {
      var id = self.stop.getAttribute("data-stop-tv");
      if (id) actions.stop(id, self.stop);
    });
    self.expand.addEventListener("click", function () { self.setOpen(!self.dock.classList.contains("open")); });
  }

  // On a phone the dock is a compact row until it is opened into the whole
  // Now on TV place (with the recording buttons).
  NowOnTv.prototype.compact = function () {
    return getComputedStyle(this.expand).display !== "none" && !this.dock.classList.contains("open");
  };

  NowOnTv.prototype.setOpen = function (open) {
    this.dock.classList.toggle("open", open);
    this.expand.setAttribute("aria-expanded", open ? "true" : "false");
    var label = open ? "Close Now on TV" : "Open Now on TV";
    this.expand.setAttribute("aria-label", label);
    this.expand.title = label;
    if (!open && this.large) this.setLarge(false);
  };

  NowOnTv.prototype.build = function () {
    var self = this;
    var box = self.pictureBox;
    box.textContent = "";

    var button = P.element("button", "now-picture-button");
    button.type = "button";
    button.id = "now-picture-button";
    button.setAttribute("data-nav", "");
    var still = P.element("span", "now-still");
    still.id = "now-still";
    var thumb = P.element("img", "now-live-thumb");
    thumb.id = "now-live-thumb";
    thumb.alt = "";
    thumb.width = 320;
    thumb.height = 180;
    thumb.hidden = true;
    thumb.setAttribute("data-frames", "0");
    var webImage = P.element("img", "now-live-web");
    webImage.id = "now-live-web-image";
    webImage.alt = "The web page on the TV";
    webImage.width = L.PAGE_WIDTH;
    webImage.height = L.PAGE_HEIGHT;
    webImage.draggable = false;
    webImage.hidden = true;
    webImage.setAttribute("data-frames", "0");
    // Focused by a click, it takes a real keyboard's keys for the page.
    webImage.tabIndex = 0;
    button.appendChild(still);
    button.appendChild(thumb);
    box.appendChild(button);
    box.appendChild(webImage);

    // What is typed for the page goes through this field, which the
    // keyboard button focuses so that a touch screen shows its keyboard.
    var keyField = P.element("input", "visually-hidden now-key-field");
    keyField.id = "now-key-field";
    keyField.type = "text";
    keyField.setAttribute("autocomplete", "off");
    keyField.setAttribute("autocapitalize", "off");
    keyField.setAttribute("aria-label", "Text to type into the web page on the TV");
    box.appendChild(keyField);

    var tools = P.element("div", "now-picture-tools");
    var full = toolButton("now-fullscreen", "Full screen", "i-expand");
    var smaller = toolButton("now-smaller", "Smaller picture", "i-close");
    var keyboard = toolButton("now-keyboard", "Keyboard for the web page", "i-keyboard");
    keyboard.setAttribute("aria-pressed", "false");
    keyboard.hidden = true;
    tools.appendChild(keyboard);
    tools.appendChild(full);
    tools.appendChild(smaller);
    box.appendChild(tools);

    button.setAttribute("aria-label", "The TV picture: show it larger");
    button.addEventListener("click", function () {
      if (self.compact()) self.setOpen(true);
      if (!self.large) self.setLarge(true);
      else self.fullScreen(box);
    });
    full.addEventListener("click", function () { self.fullScreen(box); });
    keyboard.addEventListener("click", function () {
      if (document.activeElement === keyField) keyField.blur();
      else keyField.focus();
    });
    keyField.addEventListener("focus", function () { keyboard.setAttribute("aria-pressed", "true"); });
    keyField.addEventListener("blur", function () { keyboard.setAttribute("aria-pressed", "false"); });
    smaller.addEventListener("click", function () { self.setLarge(false); });

    self.pictureButton = button;
    self.still = still;
    self.thumbImage = thumb;
    self.webImage = webImage;
    self.keyField = keyField;
    self.keyboard = keyboard;
    self.inputNote = P.element("p", "now-input-note muted");
    self.inputNote.id = "now-input-note";
    self.inputNote.hidden = true;
    self.state.parentNode.insertBefore(self.inputNote, self.state.nextSibling);
  };

  NowOnTv.prototype.setLarge = function (large) {
    this.large = large;
    this.place.classList.toggle("large", large);
    this.pictureButton.setAttribute("aria-label", large ? "The TV picture: show it full screen" : "The TV picture: show it larger");
    this.updateWeb();
  };

  NowOnTv.prototype.fullScreen = function (node) {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else if (node.requestFullscreen) {
      node.requestFullscreen().catch(function () { /* not allowed here: the large view stays */ });
    }
  };

  // The web page itself is shown (and takes the mouse) only while it is
  // really captured and the picture is open large.
  NowOnTv.prototype.updateWeb = function () {
    var show = this.large && this.webPictures;
    this.keyboard.hidden = !(show && this.mouse && touchScreen());
    if (show === this.webShown) return;
    this.webShown = show;
    this.webImage.hidden = !show;
    this.pictureButton.hidden = show;
    this.place.classList.toggle("web", show);
    if (show) {
      this.pictures.start();
      if (this.mouse) this.control.start();
    } else {
      this.pictures.stop();
      this.control.stop();
    }
  };

  // VIEW: the result of MorvextTvState.derive. INFO: {title, image, tvName,
  // webPictures, mouse, inputNote}.
  NowOnTv.prototype.render = function (view, info) {
    var phase = view.phase;
    if (this.place.getAttribute("data-phase") !== phase) this.place.setAttribute("data-phase", phase);
    var idle = phase === "idle" && !info.title;
    // Stopped, Morvext forgets what played.
    var nothing = idle || (phase === "stopped" && !info.title);
    P.setText(this.title, nothing ? "Nothing on the TV" : info.title || "On the TV");
    P.setText(this.state, idle ? "Pick a tile to play it on a TV" : S.stateLine(view, info.tvName));
    this.renderAlert(view.failure);
    // A change of state is said once, politely (the clock in the state line
    // is not); a failure is announced by its alert.
    var said = idle || phase === "failed" ? "" : (info.title ? info.title + ": " : "") + view.label +
      (info.tvName && phase !== "idle" ? " on " + info.tvName : "");
    if (said !== this.announced) {
      this.announced = said;
      if (said) P.setText(this.announce, said);
    }

    // The live picture while the output runs; the tile's picture otherwise.
    var live = ["starting", "tv-starting", "playing", "paused", "ended"].indexOf(phase) >= 0 ||
      (phase === "failed" && view.controls.stop);
    if (live !== this.live) {
      this.live = live;
      this.thumbImage.classList.toggle("off", !live);
    }
    var stillKey = (info.image || "") + "\u0000" + (info.title || "");
    if (this.stillKey !== stillKey) {
      this.stillKey = stillKey;
      if (info.title) window.MorvextTilePicture.fill(this.still, info.image, info.title);
      else this.still.textContent = "";
    }
    this.pictureBox.classList.toggle("has-live", live && this.thumbImage.getAttribute("data-frames") !== "0");

    this.thumbs.showOutput(view.output);
    this.webPictures = !!info.webPictures;
    this.mouse = !!info.mouse;
    this.updateWeb();
    var note = this.webPictures && info.inputNote || "";
    P.setText(this.inputNote, note);
    this.inputNote.hidden = !note;
    this.renderControls(view);
  };

  NowOnTv.prototype.renderAlert = function (failure) {
    var key = failure ? failure.code + "\u0000" + failure.detail : "";
    if (key === this.alertKey) return;
    this.alertKey = key;
    this.alert.textContent = "";
    this.alert.classList.toggle("shown", !!failure);
    if (!failure) return;
    this.alert.appendChild(P.element("b", "", failure.reason));
    if (failure.detail) this.alert.appendChild(P.element("span", "alert-detail", failure.detail));
    this.alert.appendChild(P.element("span", "", " " + failure.advice));
  };

  NowOnTv.prototype.renderControls = function (view) {
    var controls = view.controls;
    var word = controls.toggle || "";
    var pausing = word !== "vlcPLAY";
    this.toggle.disabled = !word;
    this.toggle.setAttribute("data-word", word);
    P.setIcon(this.toggle.querySelector("svg"), pausing ? "i-pause" : "i-play");
    var name = pausing ? "Pause" : "Play";
    if (this.toggle.getAttribute("aria-label") !== name) this.toggle.setAttribute("aria-label", name);
    this.toggle.title = word ? name : controls.why || "Nothing to " + name.toLowerCase();
    var self = this;
    this.seekButtons.forEach(function (button) {
      button.disabled = !controls.seek;
      button.title = button.getAttribute("aria-label") + (controls.seek ? "" : controls.why ? " \u2014 " + controls.why : "");
    });
    this.stop.disabled = !controls.stop;
    this.stop.setAttribute("data-stop-tv", controls.stop ? view.tvId : "");
    this.stop.title = controls.stop ? "Stop streaming to the TV" : "Nothing streams to a TV";
    self.place.classList.toggle("can-stop", controls.stop);
  };

  // The other TVs that play, one row each under the state line: the TV's
  // name, its title and state, and Pause/Play and Stop for that TV. Rows are
  // kept while their TV plays, so a press is never lost to a redraw.
  // OTHERS: [{view, title, tvName}].
  NowOnTv.prototype.renderOthers = function (others) {
    var self = this;
    if (!self.others) {
      self.others = P.element("div", "now-others");
      self.others.id = "now-others";
      self.otherRows = {};
      self.state.parentNode.insertBefore(self.others, self.state.nextSibling);
    }
    var seen = {};
    others.forEach(function (other) {
      var id = other.view.tvId;
      seen[id] = true;
      var row = self.otherRows[id] || self.otherRow(id);
      row.setAttribute("data-phase", other.view.phase);
      var name = other.tvName || "the TV";
      P.setText(row.firstChild, (other.title ? other.title + ": " : "") + S.stateLine(other.view, name));
      var word = other.view.controls.toggle || "";
      var toggle = row.children[1];
      toggle.hidden = !word;
      toggle.setAttribute("data-word", word);
      P.setText(toggle, word === "vlcPLAY" ? "Play" : "Pause");
      toggle.setAttribute("aria-label", (word === "vlcPLAY" ? "Play on " : "Pause on ") + name);
      row.children[2].setAttribute("aria-label", "Stop " + name);
      if (row.parentNode !== self.others) self.others.appendChild(row);
    });
    Object.keys(self.otherRows).forEach(function (id) {
      if (seen[id]) return;
      var row = self.otherRows[id];
      if (row.parentNode) row.parentNode.removeChild(row);
      delete self.otherRows[id];
    });
    self.others.hidden = others.length === 0;
  };

  NowOnTv.prototype.otherRow = function (tvId) {
    var self = this;
    var row = P.element("p", "now-other");
    row.setAttribute("data-tv", tvId);
    row.appendChild(P.element("span", "now-other-state"));
    var toggle = P.element("button", "button small", "Pause");
    toggle.type = "button";
    toggle.setAttribute("data-nav", "");
    toggle.addEventListener("click", function () {
      var word = toggle.getAttribute("data-word");
      if (word) self.actions.player(word, toggle, tvId);
    });
    var stop = P.element("button", "button small tv-stop", "Stop");
    stop.type = "button";
    stop.setAttribute("data-nav", "");
    stop.addEventListener("click", function () { self.actions.stop(tvId, stop); });
    row.appendChild(toggle);
    row.appendChild(stop);
    self.otherRows[tvId] = row;
    return row;
  };

  window.MorvextNowOnTv = NowOnTv;
})();
