// Keyboard and remote-control navigation: arrows move the focus to the
// nearest control in that direction, Enter picks, Back and Escape close a
// dialog, 1 to 6 open the sections, E changes and Delete removes a user
// tile, and the media keys drive the player.
(function () {
  "use strict";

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
      var start = openDialog() ? candidates[0] : document.getElementById("tile-grid").querySelector(".tile-main") || candidates[0];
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
  var MEDIA = {
    MediaPlay: "vlcPLAY", MediaPause: "vlcPAUSE", MediaPlayPause: "toggle", MediaStop: "stop",
    MediaFastForward: "vlcFFWD", MediaTrackNext: "vlcFFWD", MediaRewind: "vlcRWND", MediaTrackPrevious: "vlcRWND"
  };

  // HANDLERS: section(number 1 to 6), remove(tile button), edit(tile
  // button), media(word).
  function install(handlers) {
    document.addEventListener("keydown", function (event) {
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
        if (handlers.remove(target)) event.preventDefault();
        return;
      }
      if (!dialog && (event.key === "e" || event.key === "E") && target && target.morvextTile) {
        if (handlers.edit(target)) event.preventDefault();
        return;
      }
      if (!dialog && /^[1-6]$/.test(event.key)) {
        event.preventDefault();
        handlers.section(+event.key);
        return;
      }
      if (MEDIA[event.key]) {
        event.preventDefault();
        handlers.media(MEDIA[event.key]);
      }
    });
  }

  window.MorvextNavigation = { install: install, openDialog: openDialog };
})();
