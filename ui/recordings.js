// The recordings list: every recording with what it is of (its title, kept
// beside it when it was saved), when it was made and how long it plays,
// newest first; picking one plays it, its bin deletes it after asking.
(function () {
  "use strict";

  var P = window.MorvextPage;
  var S = window.MorvextTvState;

  // "_2016-04-28-10-40-27.ts" (a name before the "_" is kept as a label).
  var STAMPED = /^(.*?)_?(\d{4})-(\d{2})-(\d{2})-(\d{2})-(\d{2})-(\d{2})(?:-\d+)?\.ts$/;

  function whenText(time) {
    var when = new Date(time);
    return when.toLocaleDateString(undefined, { weekday: "long", day: "numeric", month: "long", year: "numeric" }) +
      ", " + when.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  }

  // {name, title, detail, when} of one entry of the list Morvext sent.
  function describe(entry) {
    var name = String(entry.name);
    var match = STAMPED.exec(name);
    var when = match ? new Date(+match[2], +match[3] - 1, +match[4], +match[5], +match[6], +match[7]).getTime() :
      entry.savedAt > 0 ? entry.savedAt : null;
    var label = match ? match[1].replace(/_/g, " ").trim() : name.replace(/\.ts$/, "");
    var kept = P.clean(entry.title);
    var parts = [];
    if (kept && when !== null) parts.push(whenText(when));
    if (entry.lengthMs > 0) parts.push(S.clock(entry.lengthMs));
    var title = kept || (when !== null ? whenText(when) : label) || "Recording";
    if (!kept && label && when !== null) parts.unshift(label);
    return { name: name, title: title, detail: parts.join(" \u00b7 ") || "Recording", when: when };
  }

  // Newest first; names without a time, by name.
  function ordered(entries) {
    return entries.map(describe).sort(function (a, b) {
      if (a.when !== null && b.when !== null) return b.when - a.when;
      if (a.when !== null) return -1;
      if (b.when !== null) return 1;
      return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
    });
  }

  function row(recording, api, play, reopen) {
    var item = P.element("div", "recording-row");
    var button = P.element("button", "choice row");
    button.type = "button";
    button.setAttribute("data-nav", "");
    button.setAttribute("data-recording", recording.name);
    button.appendChild(P.icon("i-play"));
    var text = P.element("span", "grow");
    text.appendChild(P.element("span", "", recording.title));
    text.appendChild(P.element("small", "", recording.detail));
    button.appendChild(text);
    button.addEventListener("click", function () {
      P.$("recordings-dialog").close();
      play({
        target: { cmd: "VLC", exe: "Local", params: "Recordings/" + recording.name, name: recording.title },
        title: recording.title,
        image: "images/providers/recordings.png",
        kind: "local"
      });
    });
    var remove = P.element("button", "button icon-only recording-delete");
    remove.type = "button";
    remove.setAttribute("data-nav", "");
    remove.setAttribute("data-delete-recording", recording.name);
    remove.setAttribute("aria-label", "Delete " + recording.title);
    remove.title = "Delete this recording";
    remove.appendChild(P.icon("i-trash"));
    remove.addEventListener("click", function () {
      P.confirm("Delete this recording?", "\u201c" + recording.title + "\u201d (" + recording.detail +
        ") will be deleted from the PC. This cannot be undone.", "Delete").then(function (yes) {
        if (!yes) {
          remove.focus();
          return;
        }
        api.deleteRecording(recording.name).then(function () {
          P.toast("ok", "Deleted \u201c" + recording.title + "\u201d");
        }).catch(function (error) {
          P.showError("Could not delete \u201c" + recording.title + "\u201d", error);
        }).finally(reopen);
      });
    });
    item.appendChild(button);
    item.appendChild(remove);
    return item;
  }

  // PLAY(play) starts a recording as a tile does.
  function open(api, play) {
    var list = P.$("recordings-list");
    var dialog = P.$("recordings-dialog");
    list.textContent = "";
    list.appendChild(P.element("p", "muted", "Loading the recordings\u2026"));
    if (!dialog.open) dialog.showModal();
    api.recordings().then(function (entries) {
      list.textContent = "";
      if (entries.length === 0) {
        list.appendChild(P.element("p", "muted", "No recordings yet. While something plays, use Record now and then Stop & save."));
        return;
      }
      ordered(entries).forEach(function (recording) {
        list.appendChild(row(recording, api, play, function () { open(api, play); }));
      });
      var first = list.querySelector("button");
      if (first) first.focus();
    }).catch(function (error) {
      list.textContent = "";
      list.appendChild(P.element("p", "form-error", error.message));
    });
  }

  window.MorvextRecordings = { open: open, ordered: ordered };
})();
