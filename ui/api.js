// Talks to Morvext: builds command texts, sends them as "/API/" + Base64,
// and reads the section and status documents.
(function () {
  "use strict";

  var FIELD = "=PL=";
  var SEPARATOR = "&PL&";
  // The server copies a command into a 1024-byte buffer.
  var MAX_COMMAND_BYTES = 1023;

  function MorvextError(kind, message) {
    var error = new Error(message);
    error.kind = kind; // "refused", "offline", "unexpected", "invalid"
    return error;
  }

  function utf8Bytes(text) {
    return new TextEncoder().encode(text);
  }

  // btoa only takes Latin-1 code units, so the text goes through its UTF-8
  // bytes first.
  function toBase64(text) {
    var bytes = utf8Bytes(text);
    var binary = "";
    for (var i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]);
    return btoa(binary);
  }

  function commandPath(text) {
    return "/API/" + toBase64(text);
  }

  // A field without a value is not defined for the server, so an empty value
  // travels as one blank, as the section documents do.
  function fieldValue(value) {
    var text = value === undefined || value === null ? "" : String(value);
    return text === "" ? " " : text;
  }

  function structured(word, pairs) {
    var parts = [word];
    pairs.forEach(function (pair) {
      var value = fieldValue(pair[1]);
      if (value.indexOf(SEPARATOR) >= 0 || value.indexOf(FIELD) >= 0) {
        throw MorvextError("invalid", "The " + pair[0] + " may not contain \"" +
          SEPARATOR + "\" or \"" + FIELD + "\".");
      }
      parts.push(pair[0] + FIELD + value);
    });
    var text = parts.join(SEPARATOR);
    if (utf8Bytes(text).length > MAX_COMMAND_BYTES) {
      throw MorvextError("invalid", "This is too long to send to Morvext (at most " +
        MAX_COMMAND_BYTES + " bytes per command). Use a shorter address or title.");
    }
    return text;
  }

  // Nine segments: the command word, then the eight launch fields. "playon"
  // comes last because it starts the launch with the fields before it.
  function launchText(target, deviceId) {
    return structured("cmd=play", [
      ["playcmd", target.cmd],
      ["playexe", target.exe],
      ["playparams", target.params],
      ["playname", target.name],
      ["playwintitle", target.windowTitle],
      ["playaudio", target.audio],
      ["playvideo", target.video],
      ["playon", deviceId]
    ]);
  }

  function stopOnDeviceText(deviceId) {
    return launchText({}, "STOP_" + deviceId);
  }

  function saveTileText(tile) {
    return structured("cmd=saveTile", [
      ["id", tile.index],
      ["cat", tile.section],
      ["exe", tile.location],
      ["cmd", tile.cmd],
      ["name", tile.title],
      ["params", tile.params],
      ["image", tile.image]
    ]);
  }

  function deleteTileText(index, section) {
    return structured("cmd=deleteTile", [["id", index], ["cat", section]]);
  }

  // Morvext makes a new access token each run and answers a request with an
  // old one (or none) 403 with this text, and a new cookie: reloading the
  // page goes on with it. At most one reload per pause, so a page that
  // cannot get in does not reload for ever.
  var TOKEN_REFUSED = "FORBIDDEN: token";
  var RELOAD_KEY = "morvext.tokenReloadAt";
  var RELOAD_PAUSE_MS = 10000;

  function reloadForNewToken() {
    var now = Date.now();
    var last = 0;
    try { last = Number(sessionStorage.getItem(RELOAD_KEY)) || 0; } catch (ignored) { /* no storage */ }
    if (last <= now && now - last < RELOAD_PAUSE_MS) return false;
    try { sessionStorage.setItem(RELOAD_KEY, String(now)); } catch (ignored) { /* no storage */ }
    window.location.reload();
    return true;
  }

  // A 403: reloads the page when it is the token's; the error to show.
  function refusedAccess(response) {
    return response.text().catch(function () { return ""; }).then(function (text) {
      if (text.trim().indexOf(TOKEN_REFUSED) === 0) {
        var reloading = reloadForNewToken();
        throw MorvextError("refused", reloading
          ? "Morvext has restarted; the page is loading again."
          : "Morvext does not accept this page. Load the page again.");
      }
      throw MorvextError("refused", "Morvext does not take commands from this page's address.");
    });
  }

  // Asks whether this page still holds the token (a WebSocket that did not
  // open cannot tell why); reloads the page when it does not.
  function checkAccess() {
    return fetch("/access-check", { cache: "no-store" }).then(function (response) {
      if (response.status === 403) return refusedAccess(response);
      return true;
    }).catch(function () { return false; });
  }

  function get(path, timeoutMs) {
    var controller = timeoutMs ? new AbortController() : null;
    var timer = controller ? setTimeout(function () { controller.abort(); }, timeoutMs) : null;
    return fetch(path, { cache: "no-store", signal: controller ? controller.signal : undefined })
      .then(function (response) {
        if (response.status === 403) return refusedAccess(response);
        if (!response.ok) throw MorvextError("unexpected", "Morvext answered with status " + response.status + ".");
        return response.text();
      }, function () {
        throw MorvextError("offline", "Morvext is not answering. Is it still running?");
      })
      .finally(function () { if (timer) clearTimeout(timer); });
  }

  function sendCommand(text) {
    return get(commandPath(text));
  }

  function refusedOr(answer, what) {
    var trimmed = answer.trim();
    if (trimmed === "500") {
      return MorvextError("refused", what + " was refused by Morvext. The reason is in Morvext's log on the PC.");
    }
    if (trimmed === "") return MorvextError("unexpected", "Morvext gave no answer to " + what.toLowerCase() + ".");
    return MorvextError("unexpected", "Morvext gave an unexpected answer to " + what.toLowerCase() + ": " + trimmed.slice(0, 80));
  }

  // The fixed commands answer "OK", vlcPLAY and vlcPAUSE "INHEADER" while
  // the intro clip plays.
  function simple(word, what) {
    return sendCommand("cmd=" + word).then(function (answer) {
      var trimmed = answer.trim();
      if (trimmed === "OK" || trimmed === "INHEADER") return trimmed;
      // "FAIL: " and the reason, e.g. "The TV plays nothing from Morvext".
      if (trimmed.indexOf("FAIL:") === 0) throw MorvextError("refused", trimmed.slice(5).trim() || what + " did not work.");
      throw refusedOr(answer, what);
    });
  }

  // Resolves to the answer ({result: "ok", ...}); a refusal carries its
  // reason.
  function jsonResult(answer, what) {
    var value = null;
    try {
      value = JSON.parse(answer);
    } catch (ignored) { /* falls through to the error below */ }
    if (value && value.result === "ok") return value;
    if (value && value.result === "refused" && value.reason) {
      throw MorvextError("refused", what + " was refused: " + String(value.reason));
    }
    throw refusedOr(answer, what);
  }

  // The title in this answer may hold a double quote of a file name; read
  // the fields one by one when the answer does not parse.
  function parseThumbAnswer(answer) {
    try {
      return JSON.parse(answer);
    } catch (ignored) {
      var match = /^\{"OK":true,"ID":"(-?\d+)","THUMB":"([^"]*)","TITLE":"([\s\S]*)"\}\s*$/.exec(answer);
      if (!match) return null;
      return { OK: true, ID: match[1], THUMB: match[2], TITLE: match[3] };
    }
  }

  var api = {
    commandPath: commandPath,
    launchText: launchText,
    stopOnDeviceText: stopOnDeviceText,
    saveTileText: saveTileText,
    deleteTileText: deleteTileText,
    error: MorvextError,
    checkAccess: checkAccess,

    fetchText: get,

    fetchJson: function (path, timeoutMs) {
      return get(path, timeoutMs).then(function (text) {
        if (text.trim() === "") return null;
        try {
          return JSON.parse(text);
        } catch (error) {
          throw MorvextError("unexpected", "Morvext sent a document that cannot be read (" + path + ").");
        }
      });
    },

    // TVID, when given, names the TV whose player it is for.
    player: function (word, tvId) {
      var names = { vlcPLAY: "Play", vlcPAUSE: "Pause", vlcSTOP: "Stop", vlcRWND: "Rewind", vlcFFWD: "Fast forward" };
      return simple(tvId ? word + "&playon=" + tvId : word, names[word] || word);
    },
    // A record command that failed answers "FAIL: " and the reason.
    record: function (word) {
      var names = { recordNowPressed: "Record now", recordThenPressed: "Record then", stopPressed: "Stop and save" };
      return sendCommand("cmd=" + word).then(function (answer) {
        var trimmed = answer.trim();
        if (trimmed === "OK") return trimmed;
        if (trimmed.indexOf("FAIL") === 0) {
          var reason = trimmed.slice(4).replace(/^:\s*/, "");
          throw MorvextError("refused", reason || (names[word] || word) + " did not work.");
        }
        throw refusedOr(answer, names[word] || word);
      });
    },
    simple: simple,
    // A player setting (seek, start over, tracks, volume): "OK", "INHEADER",
    // or "FAIL: " and the reason, which is thrown.
    playerSetting: function (text, what) {
      return sendCommand(text).then(function (answer) {
        var trimmed = answer.trim();
        if (trimmed === "OK" || trimmed === "INHEADER") return trimmed;
        if (trimmed.indexOf("FAIL") === 0) throw MorvextError("refused", trimmed.slice(4).replace(/^:\s*/, "") || what + " did not work.");
        throw refusedOr(answer, what);
      });
    },

    launch: function (target, deviceId) {
      var text = launchText(target, deviceId);
      return sendCommand(text).then(function (answer) {
        if (answer.trim() === "OK") return text;
        throw refusedOr(answer, "Starting \u201c" + (target.name || "").trim() + "\u201d");
      });
    },
    stopOnDevice: function (deviceId) {
      return sendCommand(stopOnDeviceText(deviceId)).then(function (answer) {
        if (answer.trim() === "OK") return true;
        throw refusedOr(answer, "Stopping the TV");
      });
    },
    saveTile: function (tile) {
      return sendCommand(saveTileText(tile)).then(function (answer) {
        return jsonResult(answer, "Saving the tile");
      });
    },
    deleteTile: function (index, section) {
      return sendCommand(deleteTileText(index, section)).then(function (answer) {
        return jsonResult(answer, "Removing the tile");
      });
    },
    // Resolves to {OK, ID, THUMB, TITLE}, or "CANCELLED".
    makeLocalThumb: function () {
      return sendCommand("cmd=makeLocalThumb").then(function (answer) {
        var trimmed = answer.trim();
        if (trimmed === "CANCELLED") return "CANCELLED";
        if (trimmed === "FAIL") {
          throw MorvextError("refused", "Morvext could not make a picture of that file. Is it a media file it can play?");
        }
        var result = parseThumbAnswer(trimmed);
        if (result && result.OK) return result;
        throw refusedOr(answer, "Choosing a file");
      });
    },
    // Resolves to [{name, title, lengthMs, savedAt}], newest first.
    recordings: function () {
      return sendCommand("cmd=getRecordingsDetails").then(function (answer) {
        try {
          var list = JSON.parse(answer);
          if (Array.isArray(list)) return list.filter(function (entry) { return entry && typeof entry.name === "string"; });
        } catch (ignored) { /* error below */ }
        throw refusedOr(answer, "Listing the recordings");
      });
    },
    deleteRecording: function (name) {
      return sendCommand(structured("cmd=deleteRecording", [["name", name]])).then(function (answer) {
        return jsonResult(answer, "Deleting the recording");
      });
    }
  };

  window.MorvextApi = api;
})();
