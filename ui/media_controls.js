// The film's own controls in Now on TV: the seek bar with position and
// length, "Start over" after a resumed start, the sound track and subtitle
// choice and the volume of the TV's sound. Every command goes through
// SEND(text, what), one place.
(function () {
  "use strict";

  var P = window.MorvextPage;
  var S = window.MorvextTvState;

  function labelled(text, control) {
    var label = P.element("label", "now-media-field");
    label.appendChild(P.element("span", "now-media-label", text));
    label.appendChild(control);
    return label;
  }

  function fillSelect(select, names, first) {
    var key = JSON.stringify([first, names]);
    if (select.getAttribute("data-key") === key) return;
    select.setAttribute("data-key", key);
    select.textContent = "";
    var all = (first === null ? [] : [first]).concat(names);
    all.forEach(function (name, i) {
      var option = P.element("option", "", name);
      option.value = String(first === null ? i : i - 1);
      select.appendChild(option);
    });
  }

  function MediaControls(place, send) {
    var self = this;
    self.place = place;
    self.send = send;
    self.dragging = false;

    var seekRow = P.element("div", "now-seek-row");
    self.elapsed = P.element("span", "now-seek-time", "0:00");
    self.elapsed.id = "now-seek-elapsed";
    self.seek = P.element("input", "now-seek");
    self.seek.id = "now-seek";
    self.seek.type = "range";
    self.seek.min = "0";
    self.seek.max = "1";
    self.seek.step = "1000";
    self.seek.value = "0";
    self.seek.setAttribute("aria-label", "Position");
    self.length = P.element("span", "now-seek-time", "0:00");
    self.length.id = "now-seek-length";
    seekRow.appendChild(self.elapsed);
    seekRow.appendChild(self.seek);
    seekRow.appendChild(self.length);

    self.startOver = P.element("button", "button small", "Start over");
    self.startOver.type = "button";
    self.startOver.id = "now-start-over";
    self.startOver.setAttribute("data-nav", "");
    seekRow.appendChild(self.startOver);
    // Sound, subtitles and volume open below the seek bar on a press, so
    // that the dock stays as low as it was while nobody needs them.
    self.more = P.element("button", "button icon-only small now-media-more");
    self.more.type = "button";
    self.more.appendChild(P.icon("i-more"));
    self.more.setAttribute("aria-label", "Sound, subtitles and volume");
    self.more.title = "Sound, subtitles and volume";
    self.more.id = "now-media-more";
    self.more.setAttribute("data-nav", "");
    self.more.setAttribute("aria-expanded", "false");
    self.more.setAttribute("aria-controls", "now-media-options");
    seekRow.appendChild(self.more);

    var options = P.element("div", "now-media-options");
    options.id = "now-media-options";
    options.hidden = true;
    self.options = options;
    self.audio = P.element("select", "now-select");
    self.audio.id = "now-audio-track";
    self.subtitle = P.element("select", "now-select");
    self.subtitle.id = "now-subtitle";
    self.volume = P.element("input", "now-volume");
    self.volume.id = "now-volume";
    self.volume.type = "range";
    self.volume.min = "0";
    self.volume.max = "100";
    self.volume.step = "5";
    self.audioField = labelled("Sound", self.audio);
    self.subtitleField = labelled("Subtitles", self.subtitle);
    self.volumeField = labelled("Volume", self.volume);
    options.appendChild(self.audioField);
    options.appendChild(self.subtitleField);
    options.appendChild(self.volumeField);

    place.appendChild(seekRow);
    place.appendChild(options);

    self.more.addEventListener("click", function () {
      var open = options.hidden;
      options.hidden = !open;
      self.more.setAttribute("aria-expanded", open ? "true" : "false");
    });
    self.seek.addEventListener("input", function () {
      self.dragging = true;
      P.setText(self.elapsed, S.clock(Number(self.seek.value)));
    });
    self.seek.addEventListener("change", function () {
      self.dragging = false;
      self.send("cmd=vlcSEEK&PL&ms=PL=" + Math.round(Number(self.seek.value)), "Winding", self.seek);
    });
    self.startOver.addEventListener("click", function () {
      self.send("cmd=vlcSTARTOVER", "Start over", self.startOver);
    });
    function sendTracks(control) {
      self.send("cmd=vlcTRACKS&PL&audio=PL=" + (self.audio.value || "-1") + "&PL&subtitle=PL=" +
        (self.subtitle.value || "-1"), "The track choice", control);
    }
    self.audio.addEventListener("change", function () { sendTracks(self.audio); });
    self.subtitle.addEventListener("change", function () { sendTracks(self.subtitle); });
    self.volume.addEventListener("change", function () {
      self.send("cmd=vlcVOLUME&PL&percent=PL=" + self.volume.value, "The volume", self.volume);
    });
  }

  // A web page has a volume only: no seek bar, no tracks.
  MediaControls.prototype.renderPage = function (page) {
    this.place.hidden = false;
    var now = this.place.closest(".now");
    if (now) now.classList.toggle("has-media", true);
    [this.elapsed, this.seek, this.length, this.startOver, this.audioField, this.subtitleField].forEach(function (part) {
      part.hidden = true;
    });
    if (document.activeElement !== this.volume) this.volume.value = String(page.volume);
    this.volume.setAttribute("aria-valuetext", this.volume.value + " %");
  };

  // PLAYER: "/renderers.json"'s player; SHOWN: the player plays on the TV
  // in view (not the intro). PAGE: {volume} while a web page plays there
  // instead (null otherwise).
  MediaControls.prototype.render = function (player, shown, page) {
    if (page) {
      this.renderPage(page);
      return;
    }
    var playing = shown && player && (player.state === "Playing" || player.state === "Paused");
    this.place.hidden = !playing;
    // The title gives the seek bar the room of its second line.
    var now = this.place.closest(".now");
    if (now) now.classList.toggle("has-media", !!playing);
    if (!playing) return;
    [this.elapsed, this.seek, this.length].forEach(function (part) { part.hidden = false; });
    var seekable = (player.seekable === undefined ? !!player.local : !!player.seekable) && player.lengthMs > 0;
    this.seek.disabled = !seekable;
    this.seek.setAttribute("aria-disabled", seekable ? "false" : "true");
    this.seek.title = seekable ? "Wind to a place" : "A live stream cannot be wound.";
    if (!this.dragging) {
      this.seek.max = String(Math.max(1, player.lengthMs || 0));
      this.seek.value = String(Math.min(player.timeMs || 0, player.lengthMs || 0));
      P.setText(this.elapsed, S.clock(player.timeMs || 0));
      this.seek.setAttribute("aria-valuetext", S.clock(player.timeMs || 0) + " of " + S.clock(player.lengthMs || 0));
    }
    P.setText(this.length, seekable ? S.clock(player.lengthMs) : "live");

    var resumed = player.resumedFromMs > 0;
    this.startOver.hidden = !resumed;
    if (resumed) this.startOver.title = "Continued from " + S.clock(player.resumedFromMs) + ": start from the beginning";

    var audio = player.audioTracks || [];
    this.audioField.hidden = audio.length < 2;
    fillSelect(this.audio, audio, "Default");
    if (document.activeElement !== this.audio) this.audio.value = String(player.audioTrack === undefined ? -1 : player.audioTrack);
    var subtitles = player.subtitles || [];
    this.subtitleField.hidden = subtitles.length === 0;
    fillSelect(this.subtitle, subtitles, "Off");
    if (document.activeElement !== this.subtitle) this.subtitle.value = String(player.subtitle === undefined ? -1 : player.subtitle);
    if (document.activeElement !== this.volume) this.volume.value = String(player.volume === undefined ? 100 : player.volume);
    this.volume.setAttribute("aria-valuetext", this.volume.value + " %");
  };

  window.MorvextMediaControls = MediaControls;
})();
