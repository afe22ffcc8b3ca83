// The picture streams of Morvext's WebSocket server: the thumbnail of what
// the TV is sent, the full-size picture of the web page while a web tile
// plays, and mouse, wheel and keyboard input into that page. Each picture
// is asked for when the previous one has been shown, so the rate follows
// this device.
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

  // Mouse, wheel and touch over the full-size picture, in the page's
  // 1280 x 720 coordinates: "mouse:x,y,buttons" (buttons is 1 while
  // pressed) and "wheel:x,y,dx,dy" (how far to scroll, in page pixels).
  // A finger that moves scrolls the page with it; one that lifts without
  // moving clicks where it touched. Moves and scrolling are sent at most
  // once per display frame.
  var TOUCH_SLOP_PX = 10;
  var LINE_PX = 40;

  function MouseInput(surface, channel, enabled) {
    var pressed = false;
    var queued = null;
    var frame = 0;
    var scroll = { x: 0, y: 0, at: null };
    var touch = null;  // {id, startX, startY, lastX, lastY, at, scrolling}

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
    function pageScale() {
      var box = surface.getBoundingClientRect();
      return box.width > 0 ? PAGE_WIDTH / box.width : 1;
    }
    function send(at) {
      if (at) channel.send("mouse:" + at.x + "," + at.y + "," + (pressed ? 1 : 0));
    }
    function flush() {
      frame = 0;
      var at = queued;
      queued = null;
      send(at);
      var dx = Math.round(scroll.x);
      var dy = Math.round(scroll.y);
      if ((dx || dy) && scroll.at) {
        channel.send("wheel:" + scroll.at.x + "," + scroll.at.y + "," + dx + "," + dy);
        scroll.x -= dx;
        scroll.y -= dy;
      }
    }
    function soon() {
      if (!frame) frame = requestAnimationFrame(flush);
    }
    function sendNow(at) {
      if (frame) {
        cancelAnimationFrame(frame);
        frame = 0;
      }
      queued = null;
      send(at);
    }
    function scrollBy(at, dx, dy) {
      if (!at) return;
      scroll.at = at;
      scroll.x += dx;
      scroll.y += dy;
      soon();
    }

    surface.addEventListener("pointerdown", function (event) {
      if (!enabled() || event.button !== 0) return;
      event.preventDefault();
      if (surface.setPointerCapture) {
        try { surface.setPointerCapture(event.pointerId); } catch (ignored) { /* pointer gone */ }
      }
      if (event.pointerType === "touch") {
        if (touch) return;  // a second finger changes nothing
        touch = { id: event.pointerId, startX: event.clientX, startY: event.clientY,
          lastX: event.clientX, lastY: event.clientY, at: position(event), scrolling: false };
        return;
      }
      // The picture takes a real keyboard's keys once it was clicked.
      if (surface.focus) surface.focus({ preventScroll: true });
      pressed = true;
      sendNow(position(event));
    });
    surface.addEventListener("pointermove", function (event) {
      if (!enabled()) return;
      if (touch) {
        if (event.pointerId !== touch.id) return;
        if (!touch.scrolling && Math.abs(event.clientX - touch.startX) + Math.abs(event.clientY - touch.startY) < TOUCH_SLOP_PX) return;
        touch.scrolling = true;
        var scale = pageScale();
        // The page follows the finger: moving it up scrolls down.
        scrollBy(touch.at, (touch.lastX - event.clientX) * scale, (touch.lastY - event.clientY) * scale);
        touch.lastX = event.clientX;
        touch.lastY = event.clientY;
        return;
      }
      queued = position(event);
      soon();
    });
    function release(event) {
      if (touch) {
        if (event.pointerId !== touch.id) return;
        var tap = !touch.scrolling && event.type === "pointerup" && enabled();
        var at = touch.at;
        touch = null;
        if (tap) {
          pressed = true;
          sendNow(at);
          pressed = false;
          sendNow(at);
        }
        return;
      }
      if (!pressed) return;
      pressed = false;
      sendNow(position(event));
    }
    surface.addEventListener("pointerup", release);
    surface.addEventListener("pointercancel", release);
    surface.addEventListener("wheel", function (event) {
      if (!enabled()) return;
      event.preventDefault();
      var unit = event.deltaMode === 1 ? LINE_PX : event.deltaMode === 2 ? PAGE_HEIGHT : 1;
      scrollBy(position(event), event.deltaX * unit, event.deltaY * unit);
    }, { passive: false });
    surface.addEventListener("dragstart", function (event) { event.preventDefault(); });
  }

  // Keys for the page: "text:..." for typed characters and "key:Name" for
  // the keys below. FIELD is a text field that holds nothing for long: what
  // is typed into it (by a phone's on-screen keyboard too, whose keys often
  // arrive only as input) is sent and the field emptied. SURFACE (the
  // picture, when it has the focus) takes a real keyboard's keys as well.
  var NAMED_KEYS = ["Enter", "Backspace", "Tab", "Escape", "Delete", "Home", "End",
    "PageUp", "PageDown", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"];

  function KeyboardInput(field, surface, channel, enabled) {
    var composing = false;

    function typed(text) {
      if (text && enabled()) channel.send("text:" + text);
    }
    function keydown(event) {
      if (!enabled() || event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return;
      if (NAMED_KEYS.indexOf(event.key) >= 0) {
        // Backspace in a field with text in it is the field's own (it only
        // holds what is being composed).
        if (event.target === field && field.value && event.key === "Backspace") return;
        event.preventDefault();
        channel.send("key:" + event.key);
      } else if (event.target === surface && event.key && Array.from(event.key).length === 1) {
        event.preventDefault();
        typed(event.key);
      }
    }
    field.addEventListener("keydown", keydown);
    surface.addEventListener("keydown", keydown);
    field.addEventListener("compositionstart", function () { composing = true; });
    field.addEventListener("compositionend", function (event) {
      composing = false;
      typed(event.data || field.value);
      field.value = "";
    });
    field.addEventListener("input", function (event) {
      if (composing || event.isComposing) return;
      typed(field.value);
      field.value = "";
    });
  }

  window.MorvextLivePictures = {
    Channel: Channel, PictureStream: PictureStream, MouseInput: MouseInput, KeyboardInput: KeyboardInput,
    serverAddress: serverAddress,
    THUMB_PROTOCOL: THUMB_PROTOCOL, IMAGE_PROTOCOL: IMAGE_PROTOCOL, CONTROL_PROTOCOL: CONTROL_PROTOCOL,
    PAGE_WIDTH: PAGE_WIDTH, PAGE_HEIGHT: PAGE_HEIGHT
  };
})();
