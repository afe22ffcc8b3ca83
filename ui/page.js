// Helpers every part of the page shares: elements, icons, stored settings,
// the values Morvext put into the page, and toasts.
(function () {
  "use strict";

  var page = window.MORVEXT_PAGE || {};

  function $(id) { return document.getElementById(id); }

  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function icon(name, extraClass) {
    var ns = "http://www.w3.org/2000/svg";
    var svg = document.createElementNS(ns, "svg");
    svg.setAttribute("class", "icon" + (extraClass ? " " + extraClass : ""));
    svg.setAttribute("aria-hidden", "true");
    var use = document.createElementNS(ns, "use");
    use.setAttribute("href", "#" + name);
    svg.appendChild(use);
    return svg;
  }

  // Points an icon made by icon() (or in the markup) at another symbol.
  function setIcon(svg, name) {
    var use = svg && svg.querySelector("use");
    if (use && use.getAttribute("href") !== "#" + name) use.setAttribute("href", "#" + name);
  }

  function clean(text) { return (text === undefined || text === null ? "" : String(text)).trim(); }

  // Sets a node's text only when it changes, so that nothing is redrawn
  // or read out again for nothing.
  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }

  function readStored(key) {
    try { return window.localStorage.getItem(key) || ""; } catch (ignored) { return ""; }
  }
  function writeStored(key, value) {
    try {
      if (value) window.localStorage.setItem(key, value); else window.localStorage.removeItem(key);
    } catch (ignored) { /* private mode: remembered for this page only */ }
  }

  // A value the server did not fill in (a page opened from a plain file
  // server) still reads as its placeholder word.
  function pageValue(name) {
    var value = page[name] || "";
    return /^[A-Z]{6,}$/.test(value) ? "" : value;
  }

  // Toasts report what a command did; what the TV does is shown in the
  // Now on TV place, which toasts never cover.
  function toast(kind, title, detail) {
    var box = element("div", "toast " + kind);
    box.setAttribute("role", kind === "error" ? "alert" : "status");
    box.appendChild(element("b", "", title));
    if (detail) box.appendChild(element("span", "", detail));
    var list = $("toasts");
    list.appendChild(box);
    while (list.children.length > 3) list.removeChild(list.firstChild);
    setTimeout(function () { if (box.parentNode) box.parentNode.removeChild(box); },
      kind === "error" ? 9000 : 4000);
    return box;
  }

  function showError(what, error) {
    toast("error", what, error && error.message ? error.message : String(error));
  }

  // Runs a command from a button and shows that it is busy; a failure
  // becomes an error toast.
  function run(button, promise, success) {
    if (button) { button.classList.add("busy"); button.setAttribute("aria-busy", "true"); }
    return promise.then(function (result) {
      if (success) success(result);
      return result;
    }).catch(function (error) {
      showError("That did not work", error);
    }).finally(function () {
      if (button) { button.classList.remove("busy"); button.removeAttribute("aria-busy"); }
    });
  }

  // Asks in the confirm dialog: TITLE, TEXT and the label of the button that
  // goes ahead. Resolves to true when that button was pressed.
  var pendingConfirm = null;
  function confirmAction(title, text, okLabel) {
    var dialog = $("confirm-dialog");
    if (pendingConfirm) pendingConfirm(false);
    $("confirm-title").textContent = title;
    $("confirm-text").textContent = text;
    $("confirm-ok-label").textContent = okLabel;
    dialog.returnValue = "";
    return new Promise(function (resolve) {
      pendingConfirm = resolve;
      dialog.addEventListener("close", function () {
        if (pendingConfirm !== resolve) return;
        pendingConfirm = null;
        resolve(dialog.returnValue === "ok");
      }, { once: true });
      dialog.showModal();
      $("confirm-ok").focus();
    });
  }

  window.MorvextPage = {
    confirm: confirmAction,
    $: $, element: element, icon: icon, setIcon: setIcon, clean: clean, setText: setText,
    readStored: readStored, writeStored: writeStored, pageValue: pageValue,
    toast: toast, showError: showError, run: run
  };
})();
