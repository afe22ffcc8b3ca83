// The "Add a tile" dialog: a file on the PC (chosen in a file window on the
// PC's desktop, or typed as a path where there is none), a media address, or
// a web page; a title and, for addresses, a picture address. The same
// dialog changes a tile the user added, in its place.
(function () {
  "use strict";

  var P = window.MorvextPage;
  var T = window.MorvextTilePicture;

  var DESKTOP_NOTE = "Morvext opens a file window on the PC.";
  var NO_DESKTOP_NOTE = "Choosing a file needs the PC's desktop, and Morvext runs without one here. " +
    "Type the file's path on the PC below instead.";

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

  // A picture address: http or https only, as the browser shows it.
  function normalisePicture(text) {
    var value = normaliseAddress(text);
    if (!value) return value;
    return /^https?:\/\//i.test(value) ? value : null;
  }

  function fileTitle(path) {
    var name = path.replace(/\/+$/, "").split("/").pop() || "";
    return plainText(name.replace(/\.[A-Za-z0-9]{1,5}$/, "").replace(/[_.]+/g, " ")).slice(0, 64);
  }

  // DEPS: api, sections, sectionByKey(key), loadTiles(key), showSection(key),
  // focusTile(position), desktop() (true, false, or null when not known).
  function AddTile(deps) {
    this.deps = deps;
    this.local = null;  // the answer of makeLocalThumb
    this.editing = null; // {index, section, kind, params, image} of the tile being changed
    var self = this;
    document.querySelectorAll('#add-kinds input[name="kind"]').forEach(function (input) {
      input.addEventListener("change", function () { self.updateKind(); });
    });
    P.$("add-choose-file").addEventListener("click", function () { self.chooseFile(); });
    P.$("add-form").addEventListener("submit", function (event) { self.submit(event); });
    P.$("add-cancel").addEventListener("click", function () { P.$("add-dialog").close(); });
    P.$("add-picture").addEventListener("input", function () { self.updatePreview(); });
    P.$("add-name").addEventListener("input", function () { self.updatePreview(); });
    P.$("add-path").addEventListener("input", function () {
      if (P.$("add-path").value.trim() || self.editing) self.clearChosenFile();
    });
  }

  AddTile.prototype.kind = function () {
    var checked = document.querySelector('#add-kinds input[name="kind"]:checked');
    return checked ? checked.value : "local";
  };

  // Opens the dialog on TILE of the section SECTIONKEY, filled in with it;
  // saving puts the changed tile in its place.
  AddTile.prototype.edit = function (sectionKey, tile) {
    var M = window.MorvextTiles;
    var kind = M.kindOf(tile);
    var target = M.targetOf(tile);
    this.open(sectionKey);
    this.editing = { index: parseInt(tile.id, 10), section: sectionKey, kind: kind,
                     params: target.params, image: P.clean(tile.image) };
    var radio = document.querySelector('#add-kinds input[value="' + kind + '"]');
    if (radio) radio.checked = true;
    P.$("add-section").disabled = true;
    P.$("add-name").value = P.clean(tile.title);
    if (kind !== "local") {
      P.$("add-address").value = target.params;
      P.$("add-picture").value = T.namedPicture(tile.image);
    }
    this.setMode(true);
    this.updateKind();
    this.clearChosenFile();
    var checked = document.querySelector('#add-kinds input[name="kind"]:checked');
    if (checked) checked.focus();
  };

  // The dialog's words for adding or for changing a tile.
  AddTile.prototype.setMode = function (editing) {
    P.$("add-title").textContent = editing ? "Change the tile" : "Add a tile";
    P.$("add-submit-label").textContent = editing ? "Save" : "Add tile";
  };

  AddTile.prototype.open = function (sectionKey) {
    this.editing = null;
    this.setMode(false);
    P.$("add-section").disabled = false;
    var select = P.$("add-section");
    select.textContent = "";
    this.deps.sections.forEach(function (section) {
      var option = P.element("option", "", section.title);
      option.value = section.key;
      select.appendChild(option);
    });
    select.value = sectionKey;
    ["add-address", "add-name", "add-path", "add-picture"].forEach(function (id) { P.$(id).value = ""; });
    this.clearChosenFile();
    this.hideError();
    this.updateKind();
    P.$("add-dialog").showModal();
    var checked = document.querySelector('#add-kinds input[name="kind"]:checked');
    if (checked) checked.focus();
  };

  // Forgets a file chosen in the file window; a tile being changed shows
  // the picture of the file it keeps.
  AddTile.prototype.clearChosenFile = function () {
    this.local = null;
    var thumb = P.$("add-thumb");
    var kept = this.keepsItsFile() ? T.namedPicture(this.editing.image) : "";
    thumb.hidden = !kept;
    if (kept) thumb.src = kept;
    this.updateDesktopNote();
  };

  AddTile.prototype.keepsItsFile = function () {
    return !!this.editing && this.editing.kind === "local" && !this.local && !P.$("add-path").value.trim();
  };

  AddTile.prototype.updateDesktopNote = function () {
    var noDesktop = this.deps.desktop() === false;
    P.$("add-choose-file").disabled = noDesktop;
    P.$("add-local").classList.toggle("no-desktop", noDesktop);
    if (this.local) return;
    P.$("add-file-note").textContent = this.keepsItsFile() ?
      "The tile keeps its file. Choose another one or type another path to change it." :
      noDesktop ? NO_DESKTOP_NOTE : DESKTOP_NOTE;
  };

  AddTile.prototype.updateKind = function () {
    var kind = this.kind();
    var form = P.$("add-form");
    form.classList.toggle("add-dialog-local", kind === "local");
    form.classList.toggle("add-dialog-address", kind !== "local");
    // The chosen card is marked by class too: the interface shell's older
    // engine has no :has().
    document.querySelectorAll('#add-kinds input[name="kind"]').forEach(function (input) {
      input.parentNode.classList.toggle("checked", input.checked);
    });
    P.$("add-address").placeholder = kind === "remote" ? "http://radio.example/stream.mp3 or rtsp://\u2026" : "https://";
    this.updateDesktopNote();
    this.updatePreview();
    this.hideError();
  };

  AddTile.prototype.updatePreview = function () {
    var picture = normalisePicture(P.$("add-picture").value);
    var title = plainText(P.$("add-name").value) || "Tile";
    T.fill(P.$("add-picture-preview"), picture || "", title);
  };

  // The message stands above the dialog's buttons, scrolled into view.
  AddTile.prototype.showError = function (text) {
    var box = P.$("add-error");
    box.textContent = text;
    box.hidden = false;
    box.scrollIntoView({ block: "nearest" });
  };

  AddTile.prototype.hideError = function () { P.$("add-error").hidden = true; };

  AddTile.prototype.chooseFile = function () {
    var self = this;
    var note = P.$("add-file-note");
    self.hideError();
    note.textContent = "Choose the file in the window on the PC\u2026";
    P.run(P.$("add-choose-file"), self.deps.api.makeLocalThumb(), function (result) {
      if (result === "CANCELLED") {
        note.textContent = self.deps.desktop() === false ? NO_DESKTOP_NOTE :
          "No file chosen. If no window opened on the PC, type the file's path below.";
        return;
      }
      self.local = result;
      P.$("add-path").value = "";
      var thumb = P.$("add-thumb");
      thumb.src = result.THUMB;
      thumb.hidden = false;
      note.textContent = P.clean(result.TITLE) || "File chosen";
      var name = P.$("add-name");
      if (!name.value.trim()) name.value = fileTitle(P.clean(result.TITLE));
    });
  };

  // The tile from the form, or a text saying what is missing.
  AddTile.prototype.tileFromForm = function () {
    var kind = this.kind();
    var sectionKey = P.$("add-section").value;
    var rawTitle = P.$("add-name").value;
    var tile = { section: sectionKey, title: plainText(rawTitle).slice(0, 64) };
    if (kind === "local") {
      var path = P.$("add-path").value.trim();
      if (this.local) {
        tile.params = this.local.ID;
        tile.image = this.local.THUMB;
      } else if (this.keepsItsFile()) {
        tile.params = this.editing.params;
        tile.image = this.editing.image || " ";
      } else if (path) {
        if (path.charAt(0) !== "/" || /[\u0000-\u001f]/.test(path)) {
          return { error: "Type the whole path of the file on the PC, beginning with \"/\".", focus: "add-path" };
        }
        if (plainText(path) !== path) {
          return { error: "Morvext can only keep paths in plain letters, digits and signs. Rename the file or its folder.", focus: "add-path" };
        }
        tile.params = path;
        tile.image = " ";  // the tile gets the picture made from its title
        if (!tile.title) tile.title = fileTitle(path);
      } else {
        return { error: this.deps.desktop() === false ? "Type the file's path on the PC." : "Choose a file on the PC, or type its path.",
                 focus: this.deps.desktop() === false ? "add-path" : "add-choose-file" };
      }
      tile.location = "Local";
      tile.cmd = "VLC";
    } else {
      var address = normaliseAddress(P.$("add-address").value);
      if (!address) {
        return { error: address === null ? "That address cannot be used. Check it and try again." : "Type the address first.",
                 focus: "add-address" };
      }
      if (address.length > 511) return { error: "That address is too long (at most 511 characters).", focus: "add-address" };
      var picture = normalisePicture(P.$("add-picture").value);
      if (picture === null) {
        return { error: "The picture address must begin with http:// or https://.", focus: "add-picture" };
      }
      tile.location = "Remote";
      tile.cmd = kind === "remote" ? "VLC" : kind === "web" ? "CHROME" : "EXTCHROME";
      tile.params = address;
      tile.image = picture || " ";
    }
    if (!tile.title) {
      return { error: rawTitle.trim() ? "Use letters from A to Z and digits for the title." : "Give the tile a title.", focus: "add-name" };
    }
    return { tile: tile };
  };

  AddTile.prototype.submit = function (event) {
    event.preventDefault();
    this.hideError();
    var deps = this.deps;
    var self = this;
    var made = this.tileFromForm();
    if (made.error) {
      this.showError(made.error);
      if (made.focus) P.$(made.focus).focus();
      return;
    }
    var tile = made.tile;
    var editing = this.editing;
    var submit = P.$("add-submit");
    submit.disabled = true;
    // A changed tile stays in its place; a new one goes after the last tile
    // of the section as it is now.
    var placed = editing ? Promise.resolve(editing.index) :
      deps.loadTiles(tile.section).then(function (tiles) { return tiles.length; });
    if (editing) tile.section = editing.section;
    placed.then(function (index) {
      tile.index = index;
      return deps.api.saveTile(tile);
    }).then(function (saved) {
      P.$("add-dialog").close();
      // Another device may have saved a tile at the same place first.
      var replaced = saved && saved.replaced ? P.clean(saved.replaced) : "";
      if (editing) P.toast("ok", "Saved \u201c" + tile.title + "\u201d");
      else P.toast("ok", "Added \u201c" + tile.title + "\u201d", replaced ?
        "in " + deps.sectionByKey(tile.section).title + ", in place of \u201c" + replaced + "\u201d" :
        "to " + deps.sectionByKey(tile.section).title);
      return deps.showSection(tile.section, false).then(function () { deps.focusTile(tile.index); });
    }).catch(function (error) {
      self.showError(error.message);
    }).finally(function () { submit.disabled = false; });
  };

  window.MorvextAddTile = AddTile;
})();
