// The picture streams of Morvext's WebSocket server: the thumbnail of what
// the TV is sent, the full-size picture of the web page while a web tile
// plays, and mouse input into that page. Each picture is asked for when the
// previous one has been shown, so the rate follows this device.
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
    var opened = false;
    socket.onopen = function () {
      opened = true;
      self.retryMs = RETRY_FIRST_MS;
      self.handlers.open();
    };
    socket.onmessage = function (event) { self.handlers.message(event.data); };
    socket.onerror = function () { /* onclose follows and retries */ };
    socket.onclose = function () {
      if (self.socket !== socket) return;
      self.socket = null;
      // A refused handshake looks like any failure here: ask whether this
      // page's token is still good (the page reloads when it is not).
      if (!opened && window.MorvextApi) window.MorvextApi.checkAccess();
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

  // Thumbnails of live output OUTPUT (2; anything else is output 1): the
  // request names the output once another than output 1 was asked for, as
  // the server keeps a connection's output until a request names another.
  PictureStream.prototype.showOutput = function (output) {
    var base = this.request.replace(/[12]$/, "");
    if (output === 2) this.request = base + "2";
    else if (this.request !== base) this.request = base + "1";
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

  window.MorvextLivePictures = {
    Channel: Channel, PictureStream: PictureStream, MouseInput: MouseInput, serverAddress: serverAddress,
    THUMB_PROTOCOL: THUMB_PROTOCOL, IMAGE_PROTOCOL: IMAGE_PROTOCOL, CONTROL_PROTOCOL: CONTROL_PROTOCOL,
    PAGE_WIDTH: PAGE_WIDTH, PAGE_HEIGHT: PAGE_HEIGHT
  };
})();
