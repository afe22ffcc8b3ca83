// Tile pictures: the picture a tile names, or one made from its title (its
// initials on a colour of its own) for tiles without one, so that tiles do
// not all look the same.
(function () {
  "use strict";

  var P = window.MorvextPage;

  // The stock pictures of the bundled content say only what kind a tile
  // is; a tile naming one of them gets its own picture instead.
  var STOCK = /(^|\/)images\/tile-(app|game|local|movie|music|remote|tv|web)\.svg$/;

  function hue(text) {
    var hash = 2166136261;
    for (var i = 0; i < text.length; i++) {
      hash ^= text.charCodeAt(i);
      hash = Math.imul(hash, 16777619);
    }
    return (hash >>> 0) % 360;
  }

  function initials(title) {
    var words = P.clean(title).split(/[\s\-_.:]+/).filter(function (word) { return /[A-Za-z0-9]/.test(word); });
    if (words.length === 0) return "?";
    var first = words[0].replace(/[^A-Za-z0-9]/g, "");
    if (words.length === 1) return first.slice(0, 2).toUpperCase();
    return (first.charAt(0) + words[1].replace(/[^A-Za-z0-9]/g, "").charAt(0)).toUpperCase();
  }

  // The picture address a tile names, or "" when it should get a made one.
  function namedPicture(image) {
    var value = P.clean(image);
    return value === "" || STOCK.test(value) ? "" : value;
  }

  function generated(title) {
    var box = P.element("span", "tile-generated", initials(title));
    box.style.setProperty("--hue", String(hue(P.clean(title))));
    box.setAttribute("aria-hidden", "true");
    return box;
  }

  // Fills CONTAINER with the picture of a tile: the named one, falling back
  // to the made one when it does not load.
  function fill(container, image, title) {
    container.textContent = "";
    var address = namedPicture(image);
    if (!address) {
      container.appendChild(generated(title));
      return;
    }
    var img = P.element("img");
    img.alt = "";
    img.loading = "lazy";
    img.src = address;
    img.addEventListener("error", function () {
      if (img.parentNode === container) container.replaceChild(generated(title), img);
    }, { once: true });
    container.appendChild(img);
  }

  window.MorvextTilePicture = { fill: fill, namedPicture: namedPicture, initials: initials, hue: hue };
})();
