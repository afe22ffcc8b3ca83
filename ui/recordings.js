// The recordings list: every recording by the date and time it was made,
// newest first; picking one plays it.
(function () {
  "use strict";

  var P = window.MorvextPage;

  // "_2016-04-28-10-40-27.ts" (a name before the "_" is kept as a title).
  var STAMPED = /^(.*?)_?(\d{4})-(\d{2})-(\d{2})-(\d{2})-(\d{2})-(\d{2})(?:-\d+)?\.ts$/;

  function describe(name) {
    var match = STAMPED.exec(name);
    if (!match) return { title: name.replace(/\.ts$/, ""), detail: "Recording", when: null };
    var when = new Date(+match[2], +match[3] - 1, +match[4], +match[5], +match[6], +match[7]);
    var title = when.toLocaleDateString(undefined, { weekday: "long", day: "numeric", month: "long", year: "numeric" }) +
      ", " + when.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
    var label = match[1].replace(/_/g, " ").trim();
    return { title: title, detail: label || "Recording", when: when.getTime() };
  }

  // Newest first; names without a date after them, by name.
  function ordered(names) {
    return names.map(function (name) {
      var info = describe(String(name));
      info.name = String(name);
      return info;
    }).sort(function (a, b) {
      if (a.when !== null && b.when !== null) return b.when - a.when;
      if (a.when !== null) return -1;
      if (b.when !== null) return 1;
      return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
    });
  }

  // PLAY(play) starts a recording as a tile does.
  function open(api, play) {
    var list = P.$("recordings-list");
    list.textContent = "";
    list.appendChild(P.element("p", "muted", "Loading the recordings\u2026"));
    P.$("recordings-dialog").showModal();
    api.recordings().then(function (names) {
      list.textContent = "";
      if (names.length === 0) {
        list.appendChild(P.element("p", "muted", "No recordings yet. While something plays, use Record now and then Stop & save."));
        return;
      }
      ordered(names).forEach(function (recording) {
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
        list.appendChild(button);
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
