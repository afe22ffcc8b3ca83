// The six sections and their tiles: tabs, the tile grid of the section
// shown, and what each tile starts.
(function () {
  "use strict";

  var P = window.MorvextPage;
  var api = window.MorvextApi;
  var T = window.MorvextTilePicture;

  var SECTIONS = [
    { key: "home", title: "Home", document: "/home.json" },
    { key: "movies", title: "Movies", document: "/movies.json" },
    { key: "music", title: "Music", document: "/music.json" },
    { key: "tv", title: "TV", document: "/tv.json" },
    { key: "apps", title: "Apps", document: "/apps.json" },
    { key: "games", title: "Games", document: "/games.json" }
  ];

  var KINDS = {
    recordings: { label: "Recordings", icon: "i-record" },
    local: { label: "File on the PC", icon: "i-file" },
    remote: { label: "Stream", icon: "i-stream" },
    web: { label: "Web page", icon: "i-globe" },
    extweb: { label: "Web page, own browser", icon: "i-external" }
  };

  function kindOf(tile) {
    var target = tile.demoTarget || {};
    var cmd = P.clean(target.cmd);
    if (cmd === "") return "recordings";
    if (cmd === "CHROME") return "web";
    if (cmd === "EXTCHROME") return "extweb";
    return P.clean(target.exe) === "Local" ? "local" : "remote";
  }

  function secondLine(tile, kind) {
    var album = P.clean(tile.info && tile.info.album);
    if (kind === "recordings") return "Everything you recorded";
    if (album && album !== P.clean(tile.title)) return album;
    return KINDS[kind].label;
  }

  function sectionByKey(key) {
    for (var i = 0; i < SECTIONS.length; i++) if (SECTIONS[i].key === key) return SECTIONS[i];
    return SECTIONS[0];
  }

  // What a tile asks Morvext to play.
  function targetOf(tile) {
    var target = tile.demoTarget || {};
    return {
      cmd: P.clean(target.cmd),
      exe: P.clean(target.exe),
      params: P.clean(target.params),
      name: P.clean(target.name) || P.clean(tile.title),
      windowTitle: target.windowTitle,
      audio: target.audio,
      video: target.video
    };
  }

  // HANDLERS: pick(tile, kind, title), add(sectionKey), edit(sectionKey,
  // tile), remove(sectionKey, tile, title).
  function Tiles(handlers) {
    this.handlers = handlers;
    this.section = "home";
    this.tiles = {};  // section key -> tile objects of its last document
    this.renderTabs();
  }

  Tiles.prototype.load = function (key) {
    var self = this;
    return api.fetchJson(sectionByKey(key).document).then(function (doc) {
      // The tiles could not be read: the document says why.
      if (doc && doc.error) throw api.error("refused", String(doc.error));
      var tiles = doc && Array.isArray(doc.tiles) ? doc.tiles : [];
      self.tiles[key] = tiles;
      return tiles;
    });
  };

  Tiles.prototype.renderTabs = function () {
    var self = this;
    var nav = P.$("section-tabs");
    nav.textContent = "";
    SECTIONS.forEach(function (section, position) {
      var tab = P.element("button", "tab", section.title);
      tab.type = "button";
      tab.id = "tab-" + section.key;
      tab.setAttribute("role", "tab");
      tab.setAttribute("data-nav", "");
      tab.setAttribute("data-section", section.key);
      tab.setAttribute("aria-controls", "tile-grid");
      tab.title = section.title + " (" + (position + 1) + ")";
      tab.addEventListener("click", function () { self.show(section.key, false); });
      nav.appendChild(tab);
    });
  };

  Tiles.prototype.markTabs = function () {
    var self = this;
    SECTIONS.forEach(function (section) {
      var tab = P.$("tab-" + section.key);
      var selected = section.key === self.section;
      tab.setAttribute("aria-selected", selected ? "true" : "false");
      tab.tabIndex = selected ? 0 : -1;
    });
  };

  Tiles.prototype.show = function (key, focusFirstTile) {
    var self = this;
    self.section = key;
    self.markTabs();
    if (location.hash !== "#" + key) history.replaceState(null, "", "#" + key);
    P.$("section-title").textContent = sectionByKey(key).title;
    P.$("section-note").textContent = "";
    var grid = P.$("tile-grid");
    grid.setAttribute("aria-busy", "true");
    return self.load(key).then(function (tiles) {
      if (self.section !== key) return;
      self.render(key, tiles);
      if (focusFirstTile) self.focus(0);
    }).catch(function (error) {
      if (self.section !== key) return;
      grid.textContent = "";
      grid.appendChild(P.element("p", "empty-note error", "This section could not be loaded. " + error.message));
      grid.appendChild(self.addTileTile());
    }).finally(function () { grid.removeAttribute("aria-busy"); });
  };

  Tiles.prototype.render = function (key, tiles) {
    var self = this;
    var grid = P.$("tile-grid");
    grid.textContent = "";
    tiles.forEach(function (tile, position) { grid.appendChild(self.tileElement(key, tile, position)); });
    if (tiles.length === 0) {
      grid.appendChild(P.element("p", "empty-note", "No tiles here yet. Add one for something you like to watch or hear."));
    }
    grid.appendChild(self.addTileTile());
    P.$("section-note").textContent = tiles.length === 1 ? "1 tile" : tiles.length + " tiles";
  };

  Tiles.prototype.tileElement = function (sectionKey, tile, position) {
    var handlers = this.handlers;
    var kind = kindOf(tile);
    var title = P.clean(tile.title) || KINDS[kind].label;
    var box = P.element("div", "tile");
    box.setAttribute("role", "listitem");
    box.setAttribute("data-kind", kind);

    var main = P.element("button", "tile-main");
    main.type = "button";
    main.setAttribute("data-nav", "");
    main.setAttribute("data-tile", String(position));

    var picture = P.element("span", "tile-picture");
    var art = P.element("span", "tile-art");
    T.fill(art, tile.image, title);
    picture.appendChild(art);
    var badge = P.element("span", "tile-kind");
    badge.appendChild(P.icon(KINDS[kind].icon));
    badge.appendChild(document.createTextNode(KINDS[kind].label));
    picture.appendChild(badge);
    main.appendChild(picture);

    var text = P.element("span", "tile-text");
    text.appendChild(P.element("span", "tile-title", title));
    text.appendChild(P.element("span", "tile-line", secondLine(tile, kind)));
    main.appendChild(text);
    main.setAttribute("aria-label", title + ", " + secondLine(tile, kind));
    main.addEventListener("click", function () { handlers.pick(tile, kind, title); });
    box.appendChild(main);

    if (this.removable(tile)) {
      var remove = P.element("button", "tile-delete");
      remove.type = "button";
      remove.tabIndex = -1;
      remove.title = "Remove this tile (Delete key)";
      remove.setAttribute("aria-label", "Remove " + title);
      remove.appendChild(P.icon("i-trash"));
      remove.addEventListener("click", function (event) {
        event.stopPropagation();
        handlers.remove(sectionKey, tile, title);
      });
      box.appendChild(remove);
      var edit = P.element("button", "tile-edit");
      edit.type = "button";
      edit.tabIndex = -1;
      edit.title = "Change this tile (E key)";
      edit.setAttribute("aria-label", "Change " + title);
      edit.appendChild(P.icon("i-edit"));
      edit.addEventListener("click", function (event) {
        event.stopPropagation();
        handlers.edit(sectionKey, tile);
      });
      box.appendChild(edit);
      main.setAttribute("data-editable", "true");
      main.title = "Enter: play, E: change, Delete: remove";
    }
    main.morvextTile = { section: sectionKey, tile: tile, title: title };
    return box;
  };

  Tiles.prototype.removable = function (tile) {
    return tile.editable === true && kindOf(tile) !== "recordings";
  };

  Tiles.prototype.addTileTile = function () {
    var handlers = this.handlers;
    var self = this;
    var box = P.element("div", "tile add");
    box.setAttribute("role", "listitem");
    var main = P.element("button", "tile-main");
    main.type = "button";
    main.setAttribute("data-nav", "");
    main.setAttribute("data-add-tile", "");
    main.appendChild(P.icon("i-plus"));
    main.appendChild(P.element("span", "tile-title", "Add a tile"));
    main.addEventListener("click", function () { handlers.add(self.section); });
    box.appendChild(main);
    return box;
  };

  Tiles.prototype.focus = function (position) {
    var tiles = P.$("tile-grid").querySelectorAll(".tile-main");
    if (tiles.length === 0) return;
    tiles[Math.max(0, Math.min(position, tiles.length - 1))].focus();
  };

  window.MorvextTiles = {
    Tiles: Tiles, SECTIONS: SECTIONS, sectionByKey: sectionByKey, kindOf: kindOf, targetOf: targetOf
  };
})();
