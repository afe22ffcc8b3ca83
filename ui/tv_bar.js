// The TV bar: one chip per TV found, with the TV's state in the shared
// vocabulary. Chips are kept while their TV is there and only their text
// and state change, so a press on one is never lost to a redraw.
(function () {
  "use strict";

  var P = window.MorvextPage;
  var DEFAULT_ICON = "images/device-icons/device-02.svg";

  // ONPICK(tv) runs when a chip is pressed.
  function TvBar(onPick) {
    this.list = P.$("tv-list");
    this.note = P.$("tv-note");
    this.onPick = onPick;
    this.chips = {};  // TV id -> chip
    this.known = readKnown();  // TV id -> name of every TV this browser found
  }

  var KNOWN_KEY = "morvext.knownTvs";
  var MAX_KNOWN = 16;

  function readKnown() {
    try {
      var value = JSON.parse(P.readStored(KNOWN_KEY) || "{}");
      return value && typeof value === "object" && !Array.isArray(value) ? value : {};
    } catch (ignored) {
      return {};
    }
  }

  TvBar.prototype.remember = function (id, name) {
    if (this.known[id] === name) return;
    this.known[id] = name;
    var ids = Object.keys(this.known);
    if (ids.length > MAX_KNOWN) delete this.known[ids[0]];
    P.writeStored(KNOWN_KEY, JSON.stringify(this.known));
  };

  // The names of the TVs found before that are not listed now.
  TvBar.prototype.goneNames = function () {
    var self = this;
    return Object.keys(this.known).filter(function (id) { return !self.chips[id]; })
      .map(function (id) { return self.known[id]; });
  };

  TvBar.prototype.chipFor = function (tv) {
    var chip = this.chips[tv.idx];
    if (chip) return chip;
    var self = this;
    chip = P.element("button", "tv-chip");
    chip.type = "button";
    chip.setAttribute("data-nav", "");
    chip.setAttribute("data-tv-chip", tv.idx);
    var img = P.element("img");
    img.alt = "";
    chip.appendChild(img);
    chip.appendChild(P.element("span", "tv-name"));
    chip.appendChild(P.element("span", "tv-status"));
    chip.addEventListener("click", function () {
      var current = chip.morvextTv;
      if (current) self.onPick(current);
    });
    this.chips[tv.idx] = chip;
    return chip;
  };

  // TVS: the renderer entries of the status document, in its order. ONLINE:
  // whether Morvext answers. CURRENT: {tvId, label, phase} of each TV that
  // plays (or last played), one or a list. REMEMBERED: the id of the TV
  // tiles play on.
  TvBar.prototype.render = function (tvs, online, current, remembered) {
    var self = this;
    var seen = {};
    var previous = null;
    var views = [].concat(current || []);
    tvs.forEach(function (tv) {
      seen[tv.idx] = true;
      var chip = self.chipFor(tv);
      chip.morvextTv = tv;
      var name = P.clean(tv.label) || "TV";
      self.remember(tv.idx, name);
      var shown = null;
      views.forEach(function (one) { if (!shown && one && one.tvId === tv.idx) shown = one; });
      var mine = shown && shown.phase !== "idle";
      var phase = mine ? shown.phase : "idle";
      var status = mine ? shown.label : "Ready";
      var img = chip.firstChild;
      var icon = P.clean(tv.icon) || DEFAULT_ICON;
      if (img.getAttribute("src") !== icon) img.setAttribute("src", icon);
      P.setText(chip.children[1], name);
      P.setText(chip.children[2], status);
      if (chip.getAttribute("data-phase") !== phase) chip.setAttribute("data-phase", phase);
      var pressed = remembered === tv.idx ? "true" : "false";
      if (chip.getAttribute("aria-pressed") !== pressed) chip.setAttribute("aria-pressed", pressed);
      var label = name + ", " + status + (remembered === tv.idx ? ", tiles play here" : "");
      if (chip.getAttribute("aria-label") !== label) chip.setAttribute("aria-label", label);
      chip.title = remembered === tv.idx ? "Tiles play on this TV" : "Play tiles on this TV";
      // In document order, moving a chip only when it is out of place.
      var wanted = previous ? previous.nextSibling : self.list.firstChild;
      if (wanted !== chip) self.list.insertBefore(chip, wanted);
      previous = chip;
    });
    Object.keys(this.chips).forEach(function (id) {
      if (seen[id]) return;
      var chip = self.chips[id];
      if (chip.parentNode) chip.parentNode.removeChild(chip);
      delete self.chips[id];
    });
    // A TV found before and not listed now went away; "No TV found yet" is
    // only for a page that never saw one.
    var gone = online ? this.goneNames() : [];
    var note = !online ? "Morvext is not answering \u2014 trying again\u2026" :
      gone.length === 1 ? gone[0] + " went away. Switch it on; it shows up here again by itself." :
      gone.length ? gone.join(", ") + " went away. Switch them on; they show up here again by themselves." :
      tvs.length === 0 ? "No TV found yet. Switch the TV on; it shows up here by itself." : "";
    P.setText(this.note, note);
    this.note.hidden = note === "";
    this.note.classList.toggle("offline-note", !online);
  };

  window.MorvextTvBar = TvBar;
})();
