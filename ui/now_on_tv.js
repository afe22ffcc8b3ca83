// "Now on TV": the live thumbnail of what the TV shows, next to the TV list,
// and, while a web tile plays, the web page itself at full size with mouse
// input over it going to the page. Pictures come from Morvext's WebSocket
// server; each one is asked for when the previous one has been shown, so the
// rate follows this device.
//
// Markup: an empty element with id "now-live" whose data-ws-address holds
// the server's address (host:port). Which tile plays is told with a
// "morvext:now-playing" event on the document, detail {kind: "web" | ...}.
(function () {
  "use strict";

  var THUMB_PROTOCOL = "morvext-thumbstream-protocol";
  var IMAGE_PROTOCOL = "morvext-imagestream-protocol";
  var CONTROL_PROTOCOL = "morvext-browsercontrol-protocol";
  // The server reads every message from its second character on.
  var LEAD = "0";
  var PAGE_WIDTH = 1280;
  var PAGE_HEIGHT = 720;
  var DEFAULT_PORT = 9000;
  var RETRY_FIRST_MS = 2000;
  var RETRY_MAX_MS = 30000;
  var WEB_KINDS = { web: true, extweb: true };
  // Mouse input reaches only the built-in browser's page.
  var MOUSE_KINDS = { web: true };

  function $(id) { return document.getElementById(id); }

  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text) node.textContent = text;
    return node;
  }

  // host:port of the WebSocket server. A page served without placeholder
  // replacement still holds the placeholder word: then the page's own host.
  function serverAddress(container) {
    var candidates = [container.getAttribute("data-ws-address"),
                      window.MORVEXT_PAGE && window.MORVEXT_PAGE.wsAddress];
    for (var i = 0; i < candidates.length; i++) {
      var value = (candidates[i] || "").trim();
      if (value && !/^[A-Z]{6,}$/.test(value)) return value.replace(/^wss?:\/\//, "").replace(/\/+$/, "");
    }
    return (window.location.hostname || "localhost") + ":" + DEFAULT_PORT;
  }

  // One WebSocket connection that reconnects after a growing pause while it
  // is wanted. HANDLERS: open(), message(data), down().
  function Channel(url, protocol, handlers) {
    this.url = url;
    this.protocol = protocol;
    this.handlers = handlers;
    this.socket = null;
    this.wanted = false;
    this.retryMs = RETRY_FIRST_MS;
    this.retryTimer = 0;
  }

  Channel.prototype.start = function () {
    if (this.wanted) return;
    this.wanted = true;
    this.connect();
  };

  Channel.prototype.stop = function () {
    this.wanted = false;
    clearTimeout(this.retryTimer);
    this.retryTimer = 0;
    if (this.socket) {
      var socket = this.socket;
      this.socket = null;
      socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
      try { socket.close(); } catch (ignored) { /* already closing */ }
    }
  };

  Channel.prototype.connect = function () {
    var self = this;
    self.retryTimer = 0;
    var socket;
    try {
      socket = new WebSocket(self.url, self.protocol);
    } catch (ignored) {
      self.retry();
      return;
    }
    socket.binaryType = "blob";
    self.socket = socket;
    socket.onopen = function () {
      self.retryMs = RETRY_FIRST_MS;
      self.handlers.open();
    };
    socket.onmessage = function (event) { self.handlers.message(event.data); };
    socket.onerror = function () { /* onclose follows and retries */ };
    socket.onclose = function () {
      if (self.socket !== socket) return;
      self.socket = null;
      self.handlers.down();
      self.retry();
    };
  };

  Channel.prototype.retry = function () {
    if (!this.wanted || this.retryTimer) return;
    var self = this;
    this.retryTimer = setTimeout(function () { self.connect(); }, this.retryMs);
    this.retryMs = Math.min(this.retryMs * 2, RETRY_MAX_MS);
  };

  Channel.prototype.send = function (text) {
    if (!this.socket || this.socket.readyState !== WebSocket.OPEN) return false;
    this.socket.send(LEAD + text);
    return true;
  };

  Channel.prototype.isOpen = function () {
    return !!this.socket && this.socket.readyState === WebSocket.OPEN;
  };

  // Shows each JPEG that arrives in IMAGE and asks for the next one once it
  // is on screen (and the page is visible).
  function PictureStream(url, protocol, request, image, onState) {
    var self = this;
    self.image = image;
    self.request = request;
    self.objectUrl = "";
    self.pending = null;   // a picture that arrived while one was loading
    self.loading = false;
    self.owed = false;     // a request waits for the page to become visible
    self.frames = 0;
    self.channel = new Channel(url, protocol, {
      open: function () { onState("live"); },
      message: function (data) { self.show(data); },
      down: function () {
        self.loading = false;
        self.pending = null;
        onState("offline");
      }
    });
    image.addEventListener("load", function () { self.shown(); });
    image.addEventListener("error", function () { self.shown(); });
  }

  PictureStream.prototype.start = function () { this.channel.start(); };
  PictureStream.prototype.stop = function () {
    this.channel.stop();
    this.loading = false;
    this.pending = null;
    this.owed = false;
    this.image.removeAttribute("src");
    if (this.objectUrl) URL.revokeObjectURL(this.objectUrl);
    this.objectUrl = "";
  };

  PictureStream.prototype.show = function (data) {
    if (!(data instanceof Blob)) return;
    if (this.loading) {
      this.pending = data;
      return;
    }
    this.loading = true;
    var previous = this.objectUrl;
    this.objectUrl = URL.createObjectURL(data);
    this.image.src = this.objectUrl;
    if (previous) URL.revokeObjectURL(previous);
  };

  PictureStream.prototype.shown = function () {
    if (!this.loading) return;
    this.loading = false;
    this.frames += 1;
    this.image.setAttribute("data-frames", String(this.frames));
    this.image.hidden = false;
    if (this.pending) {
      var next = this.pending;
      this.pending = null;
      this.show(next);
      return;
    }
    this.askNext();
  };

  PictureStream.prototype.askNext = function () {
    if (document.hidden) {
      this.owed = true;
      return;
    }
    this.owed = false;
    this.channel.send(this.request);
  };

  PictureStream.prototype.resume = function () {
    if (this.owed && !document.hidden) this.askNext();
  };

  // Mouse and touch over the full-size picture, as "mouse:x,y,buttons" in
  // the page's 1280 x 720 coordinates; buttons is 1 while pressed. Moves are
  // sent at most once per display frame.
  function MouseInput(surface, channel, enabled) {
    var pressed = false;
    var queued = null;
    var frame = 0;

    function position(event) {
      var box = surface.getBoundingClientRect();
      if (box.width <= 0 || box.height <= 0) return null;
      var x = Math.round((event.clientX - box.left) / box.width * PAGE_WIDTH);
      var y = Math.round((event.clientY - box.top) / box.height * PAGE_HEIGHT);
      return {
        x: Math.max(0, Math.min(PAGE_WIDTH - 1, x)),
        y: Math.max(0, Math.min(PAGE_HEIGHT - 1, y))
      };
    }
    function send(at) {
      if (at) channel.send("mouse:" + at.x + "," + at.y + "," + (pressed ? 1 : 0));
    }
    function flush() {
      frame = 0;
      var at = queued;
      queued = null;
      send(at);
    }
    function sendNow(at) {
      if (frame) {
        cancelAnimationFrame(frame);
        frame = 0;
      }
      queued = null;
      send(at);
    }

    surface.addEventListener("pointerdown", function (event) {
      if (!enabled() || event.button !== 0) return;
      event.preventDefault();
      if (surface.setPointerCapture) {
        try { surface.setPointerCapture(event.pointerId); } catch (ignored) { /* pointer gone */ }
      }
      pressed = true;
      sendNow(position(event));
    });
    surface.addEventListener("pointermove", function (event) {
      if (!enabled()) return;
      queued = position(event);
      if (!frame) frame = requestAnimationFrame(flush);
    });
    function release(event) {
      if (!pressed) return;
      pressed = false;
      sendNow(position(event));
    }
    surface.addEventListener("pointerup", release);
    surface.addEventListener("pointercancel", release);
    surface.addEventListener("dragstart", function (event) { event.preventDefault(); });
  }

  function NowOnTv(container) {
    var self = this;
    var url = "ws://" + serverAddress(container) + "/";
    self.container = container;
    self.webKind = "";
    self.webHidden = false;

    self.build();

    self.thumbs = new PictureStream(url, THUMB_PROTOCOL, "justThumb", self.thumbImage, function (state) {
      self.setState(state);
    });
    self.pictures = new PictureStream(url, IMAGE_PROTOCOL, "justImage", self.webImage, function (state) {
      self.webStatus.textContent = state === "live" ? "" : "Waiting for Morvext\u2026";
    });
    self.control = new Channel(url, CONTROL_PROTOCOL, {
      open: function () {}, message: function () {}, down: function () {}
    });
    MouseInput(self.webImage, self.control, function () {
      return !!MOUSE_KINDS[self.webKind] && self.control.isOpen();
    });

    document.addEventListener("morvext:now-playing", function (event) {
      self.setPlaying(event.detail && event.detail.kind);
    });
    document.addEventListener("visibilitychange", function () {
      self.thumbs.resume();
      self.pictures.resume();
    });
    self.setState("connecting");
    self.thumbs.start();
  }

  NowOnTv.prototype.build = function () {
    var self = this;
    var container = self.container;
    container.textContent = "";
    container.classList.add("now-live");

    var thumbButton = element("button", "now-live-thumb");
    thumbButton.type = "button";
    thumbButton.id = "now-live-thumb-button";
    thumbButton.setAttribute("data-nav", "");
    thumbButton.disabled = true;
    var thumbImage = element("img");
    thumbImage.id = "now-live-thumb";
    thumbImage.alt = "What the TV shows";
    thumbImage.width = 320;
    thumbImage.height = 180;
    thumbImage.hidden = true;
    thumbImage.setAttribute("data-frames", "0");
    thumbButton.appendChild(thumbImage);
    thumbButton.addEventListener("click", function () { self.showWeb(); });

    var text = element("div", "now-live-text");
    text.appendChild(element("span", "dock-label", "On TV"));
    var status = element("span", "now-live-status");
    status.id = "now-live-status";
    status.setAttribute("aria-live", "polite");
    text.appendChild(status);

    var web = element("div", "now-live-web");
    web.id = "now-live-web";
    web.setAttribute("role", "dialog");
    web.setAttribute("aria-label", "The web page on the TV");
    web.hidden = true;
    var bar = element("div", "now-live-web-bar");
    bar.appendChild(element("span", "now-live-web-title", "Web page on the TV"));
    var webStatus = element("span", "now-live-web-status muted");
    webStatus.id = "now-live-web-status";
    bar.appendChild(webStatus);
    var close = element("button", "button", "Hide");
    close.type = "button";
    close.id = "now-live-web-close";
    close.setAttribute("data-nav", "");
    close.addEventListener("click", function () {
      self.webHidden = true;
      self.updateWeb();
    });
    bar.appendChild(close);
    var webImage = element("img", "now-live-web-image");
    webImage.id = "now-live-web-image";
    webImage.alt = "";
    webImage.width = PAGE_WIDTH;
    webImage.height = PAGE_HEIGHT;
    webImage.draggable = false;
    webImage.setAttribute("data-frames", "0");
    web.appendChild(bar);
    web.appendChild(webImage);

    container.appendChild(thumbButton);
    container.appendChild(text);
    container.appendChild(web);

    self.thumbButton = thumbButton;
    self.thumbImage = thumbImage;
    self.status = status;
    self.web = web;
    self.webImage = webImage;
    self.webStatus = webStatus;
  };

  NowOnTv.prototype.setState = function (state) {
    this.container.setAttribute("data-state", state);
    if (state === "live") {
      this.status.textContent = this.webKind ? "Web page" : "Live";
      this.status.title = "What the TV shows now";
    } else if (state === "offline") {
      this.status.textContent = "Not reachable \u2014 retrying\u2026";
      this.status.title = "Morvext's picture stream is not reachable; trying again";
      this.thumbImage.hidden = true;
    } else {
      this.status.textContent = "Connecting\u2026";
      this.status.title = "";
    }
  };

  NowOnTv.prototype.setPlaying = function (kind) {
    var webKind = WEB_KINDS[kind] ? kind : "";
    if (webKind !== this.webKind) this.webHidden = false;
    this.webKind = webKind;
    if (this.container.getAttribute("data-state") === "live") this.setState("live");
    this.updateWeb();
  };

  NowOnTv.prototype.showWeb = function () {
    if (!this.webKind) return;
    this.webHidden = false;
    this.updateWeb();
  };

  NowOnTv.prototype.updateWeb = function () {
    var open = !!this.webKind && !this.webHidden;
    this.web.hidden = !open;
    this.thumbButton.disabled = !this.webKind;
    this.thumbButton.title = this.webKind ? "Show the web page" : "";
    this.web.classList.toggle("mouse", !!MOUSE_KINDS[this.webKind]);
    if (open) {
      this.pictures.start();
      if (MOUSE_KINDS[this.webKind]) this.control.start(); else this.control.stop();
    } else {
      this.pictures.stop();
      this.control.stop();
    }
  };

  function start() {
    var container = $("now-live");
    if (!container || !window.WebSocket) return;
    window.MorvextNowOnTv = new NowOnTv(container);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
