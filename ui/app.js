"use strict";

// The launcher's page: states, actions, progress, full screen and focus navigation.
// Everything reaches the launcher through the shell's bridge, window.__launcher.
(() => {
  const bridge = window.__launcher;
  const appWindow = bridge.currentWindow();

  const byId = (id) => document.getElementById(id);
  const el = {
    addSteam: byId("add-steam"),
    checkUpdates: byId("check-updates"),
    openFolder: byId("open-folder"),
    openBlueprints: byId("open-blueprints"),
    openSite: byId("open-site"),
    launcherVersion: byId("launcher-version"),
    toggleFullscreen: byId("toggle-fullscreen"),
    quit: byId("quit"),
    banner: byId("launcher-banner"),
    bannerText: byId("launcher-banner-text"),
    launcherUpdate: byId("launcher-update"),
    versionLine: byId("version-line"),
    statusLine: byId("status-line"),
    progress: byId("progress"),
    progressFill: byId("progress-fill"),
    progressText: byId("progress-text"),
    playOld: byId("play-old"),
    mainAction: byId("main-action"),
  };

  // Page state.
  let status = null;
  let check = null;
  let checkError = null;
  let working = false;
  let samples = [];
  let samplesClock = null; // "launcher" or "page": the clock of the times in `samples`
  let steamConfirm = false;

  // What the buttons whose meaning changes run now.
  let mainActionFn = null;
  let playOldFn = null;

  // Pad mode.
  let padMode = false;
  let mouseFrom = null;

  const SPEED_WINDOW_MS = 3000;
  const MOUSE_LEAVE_PX = 12;

  const invoke = (cmd, args = {}) => bridge.invoke(cmd, args);
  const errorText = (e) => (e instanceof Error ? e.message : String(e));
  const ignore = () => {};
  // Runs an action; its failures are already shown where the page shows them.
  const run = (fn) => {
    if (fn) Promise.resolve().then(fn).catch(ignore);
  };

  // ---------------------------------------------------------------------------------------
  // Texts

  // Bytes as megabytes with one decimal, halves rounded up.
  function mb(bytes) {
    const tenths = Math.floor((bytes * 10) / 1048576 + 0.5);
    return `${Math.floor(tenths / 10)}.${tenths % 10} MB`;
  }

  function setStatus(text, isError = false) {
    el.statusLine.textContent = text ?? "";
    el.statusLine.classList.toggle("error", isError);
  }

  // The version line: each {} holds a value in a bold element, set as text, never as markup.
  function setVersionLine(template, ...values) {
    const pieces = template.split("{}");
    const nodes = [];
    pieces.forEach((piece, i) => {
      if (piece) nodes.push(piece);
      if (i < pieces.length - 1) {
        const b = document.createElement("b");
        b.textContent = String(values[i] ?? "");
        nodes.push(b);
      }
    });
    el.versionLine.replaceChildren(...nodes);
  }

  function setMain(text, enabled, action) {
    el.mainAction.textContent = text;
    el.mainAction.disabled = !enabled;
    mainActionFn = action;
  }

  // ---------------------------------------------------------------------------------------
  // Rendering

  function render() {
    setGameRunning(status?.gameRunning === true);
    const installed = status?.gameInstalled ? status.installedVersion || "unknown" : null;
    el.playOld.hidden = true;
    playOldFn = null;
    mainActionFn = null;
    if (working) return;

    const noBuild = "There's no build for your system in the latest release yet.";
    if (status?.gameRunning) {
      setVersionLine("Version {}", installed);
      setStatus("Have fun out there.");
      setMain("Running", false, null);
    } else if (!check && installed) {
      setVersionLine("Version {} installed", installed);
      setStatus(checkError ? `Couldn't check for updates: ${checkError}` : "");
      setMain("Play", true, play);
    } else if (!check && checkError) {
      setVersionLine("Not installed");
      setStatus(checkError, true);
      setMain("Retry", true, refresh);
    } else if (!check) {
      setVersionLine("Not installed");
      setStatus("Checking for updates…");
      setMain("Checking…", false, refresh);
    } else if (!check.gameAvailable && installed) {
      setVersionLine("Version {} installed", installed);
      setStatus(noBuild);
      setMain("Play", true, play);
    } else if (!check.gameAvailable) {
      setVersionLine("Not installed");
      setStatus(noBuild);
      setMain("Unavailable", false, null);
    } else if (!installed) {
      setVersionLine("Version {} is ready to install", check.latestVersion);
      setStatus(`Download${sizeText()}. Your saves live in their own folder, so updates never delete them.`);
      setMain("Install", true, install);
    } else if (check.updateAvailable) {
      setVersionLine("Update available: {} → {}", installed, check.latestVersion);
      setStatus(`Download${sizeText()}. Your current saves may not load in the new version.`);
      setMain("Update", true, install);
      el.playOld.textContent = `Play ${installed} instead`;
      el.playOld.hidden = false;
      playOldFn = play;
    } else {
      setVersionLine("Version {} · up to date", installed);
      setStatus("");
      setMain("Play", true, play);
    }
  }

  function sizeText() {
    const size = check?.downloadSize;
    return typeof size === "number" && size !== 0 ? ` (${mb(size)})` : "";
  }

  function renderLauncherBanner() {
    const version = check?.launcherUpdate;
    if (!version) {
      el.banner.hidden = true;
      return;
    }
    el.bannerText.textContent = `Launcher ${version} is available.`;
    el.banner.hidden = false;
  }

  function renderSteam() {
    const steam = status?.steam;
    el.addSteam.hidden = !(steam?.available === true && steam.added === false);
    el.addSteam.textContent = steamConfirm ? "Restart Steam and add" : "Add to Steam";
  }

  // ---------------------------------------------------------------------------------------
  // Actions

  async function refresh() {
    el.checkUpdates.disabled = true;
    el.checkUpdates.textContent = "Checking…";
    try {
      status = await invoke("status");
      el.launcherVersion.textContent = `Launcher ${status.launcherVersion}`;
      checkError = null;
      check = null;
      render();
      try {
        check = await invoke("check");
      } catch (e) {
        checkError = errorText(e);
      }
      status = await invoke("status");
      render();
      renderLauncherBanner();
      renderSteam();
    } finally {
      el.checkUpdates.textContent = "Check for updates";
      el.checkUpdates.disabled = false;
    }
  }

  async function install() {
    working = true;
    samples = [];
    el.mainAction.disabled = true;
    el.mainAction.textContent = status?.gameInstalled ? "Updating…" : "Installing…";
    el.playOld.hidden = true;
    setStatus("");
    showProgress();
    try {
      await invoke("install");
      hideProgress();
      working = false;
      await refresh();
    } catch (e) {
      hideProgress();
      working = false;
      render();
      setStatus(errorText(e), true);
    }
  }

  async function updateLauncher() {
    working = true;
    samples = [];
    el.mainAction.disabled = true;
    el.launcherUpdate.disabled = true;
    setStatus("Downloading the new launcher…");
    showProgress();
    try {
      await invoke("update_launcher");
      // The launcher quits once its installer runs.
    } catch (e) {
      hideProgress();
      working = false;
      el.launcherUpdate.disabled = false;
      render();
      setStatus(errorText(e), true);
    }
  }

  async function play() {
    try {
      await invoke("play");
    } catch (e) {
      setStatus(errorText(e), true);
      return;
    }
    if (status) status.gameRunning = true;
    render();
    Promise.resolve().then(() => appWindow.minimize()).catch(ignore);
  }

  async function addToSteam() {
    el.addSteam.disabled = true;
    el.addSteam.textContent = steamConfirm ? "Restarting Steam…" : "Adding…";
    try {
      await invoke("add_to_steam", { restart: steamConfirm });
      steamConfirm = false;
      if (status?.steam) status.steam.added = true;
      setStatus("Added to Steam. Orvane is in your library now.");
    } catch (e) {
      const text = errorText(e);
      if (text === "steam-running") {
        steamConfirm = true;
        setStatus("Steam has to close for a moment to add the game. Press again to restart Steam.");
      } else {
        steamConfirm = false;
        setStatus(text, true);
      }
    }
    el.addSteam.disabled = false;
    renderSteam();
  }

  // A game another launcher started ends without telling this one: when the player comes back
  // to the window, it asks again whether the game runs, and shows what changed. Nothing is
  // asked while the window sits idle.
  async function recheckRunning() {
    if (working || !status) return;
    const now = await invoke("status");
    if (working || now.gameRunning === status.gameRunning) return;
    status = now;
    render();
    renderSteam();
  }

  async function onGameExited(event) {
    const code = event.payload;
    try {
      await appWindow.unminimize();
      await appWindow.setFocus();
      await refresh();
    } catch {
      return;
    }
    if (padMode) focusDefault();
    if (code !== 0 && code !== null && code !== undefined) {
      setStatus(`The game closed with code ${code}.`, true);
    }
  }

  // ---------------------------------------------------------------------------------------
  // Progress

  // Reports come far faster than a screen shows them: each one is counted at once (the speed
  // needs them all), and what it shows is written to the page at most once a frame.
  let progressView = null;
  let progressFrame = 0;

  function showProgress() {
    el.progress.hidden = false;
  }

  function hideProgress() {
    if (progressFrame) cancelAnimationFrame(progressFrame);
    progressFrame = 0;
    progressView = null;
    el.progress.hidden = true;
    el.progressFill.style.width = "0%";
    el.progressFill.classList.remove("indeterminate");
    el.progressText.textContent = "";
  }

  function onProgress(event) {
    progressView = progressViewOf(event.payload ?? {}, event.time);
    if (!progressFrame) progressFrame = requestAnimationFrame(paintProgress);
  }

  // `takenAt`: when the launcher took the report, on its monotonic clock. Reports reach the page
  // in batches, up to a second late, and later still when the page was held up: counted when they
  // arrive, a batch's reports would share one moment and the speed would read too high. A report
  // without that moment counts on the page's clock, in a window of its own: the two clocks cannot
  // be compared.
  function progressViewOf({ phase, done, total }, takenAt) {
    if (phase !== "download") {
      return { moving: true, text: phase === "verify" ? "Checking the download…" : "Unpacking…" };
    }
    const clock = Number.isFinite(takenAt) ? "launcher" : "page";
    const now = clock === "launcher" ? takenAt : performance.now();
    if (clock !== samplesClock) samples = [];
    samplesClock = clock;
    samples.push([now, done]);
    samples = samples.filter(([time], i) => i === samples.length - 1 || now - time < SPEED_WINDOW_MS);
    const [oldTime, oldDone] = samples[0];
    const rate = now > oldTime ? ((done - oldDone) * 1000) / (now - oldTime) : 0;
    const share = total ? (100 * done) / total : 0;
    let text = `${mb(done)} of ${mb(total)}`;
    if (rate > 0) text += ` · ${mb(rate)}/s`;
    return { moving: false, width: `${share.toFixed(1)}%`, text };
  }

  function paintProgress() {
    progressFrame = 0;
    const view = progressView;
    if (!view) return;
    el.progressFill.classList.toggle("indeterminate", view.moving);
    if (!view.moving) el.progressFill.style.width = view.width;
    if (el.progressText.textContent !== view.text) el.progressText.textContent = view.text;
  }

  // ---------------------------------------------------------------------------------------
  // Full screen

  async function renderFullscreen() {
    let full;
    try {
      full = await appWindow.isFullscreen();
    } catch {
      return;
    }
    el.toggleFullscreen.textContent = full ? "Exit full screen" : "Full screen";
    el.quit.hidden = !full;
  }

  async function toggleFullscreen() {
    try {
      const full = await appWindow.isFullscreen();
      await appWindow.setFullscreen(!full);
    } catch {
      return;
    }
    await renderFullscreen();
  }

  // ---------------------------------------------------------------------------------------
  // Motion: the drifting background and the moving progress fill repaint the whole window on
  // every frame, so they wait where they are while nobody looks at the window or the game
  // runs. Only a class on the root changes.

  let windowFocused = document.hasFocus();
  let gameRunning = false;

  function updateMotion() {
    // A Steam Deck does not always report the focus, and there the launcher is all there is on
    // the screen: only hiding and the game count.
    const away = !windowFocused && status?.steamDeck !== true;
    const still = away || document.visibilityState === "hidden" || gameRunning;
    document.documentElement.classList.toggle("still", still);
  }

  function setGameRunning(running) {
    gameRunning = running;
    updateMotion();
  }

  function setUpMotion() {
    window.addEventListener("focus", () => {
      windowFocused = true;
      updateMotion();
    });
    window.addEventListener("blur", () => {
      windowFocused = false;
      updateMotion();
    });
    document.addEventListener("visibilitychange", updateMotion);
    updateMotion();
  }

  // ---------------------------------------------------------------------------------------
  // Focus navigation

  function setPadMode(on) {
    padMode = on;
    document.body.classList.toggle("pad", on);
  }

  // Buttons that can take the focus: enabled and laid out (style.css takes [hidden] out of the
  // layout), in document order.
  function focusable() {
    return Array.from(document.querySelectorAll("button")).filter(
      (b) => !b.disabled && b.getClientRects().length > 0,
    );
  }

  function focusDefault() {
    const candidates = focusable();
    const target = candidates.includes(el.mainAction) ? el.mainAction : candidates[0];
    if (target) target.focus({ preventScroll: true });
  }

  const gap = (a0, a1, b0, b1) => Math.max(0, b0 - a1, a0 - b1);

  function moveFocus(direction) {
    const candidates = focusable();
    const current = document.activeElement;
    if (!candidates.includes(current)) {
      focusDefault();
      return;
    }
    const a = current.getBoundingClientRect();
    const vertical = direction === "up" || direction === "down";
    const sign = direction === "up" || direction === "left" ? -1 : 1;
    let best = null;
    let bestScore = Infinity;
    for (const b of candidates) {
      if (b === current) continue;
      const r = b.getBoundingClientRect();
      const offset = vertical
        ? (r.top + r.bottom) / 2 - (a.top + a.bottom) / 2
        : (r.left + r.right) / 2 - (a.left + a.right) / 2;
      if (offset * sign <= 0) continue;
      const ahead = vertical ? gap(a.top, a.bottom, r.top, r.bottom) : gap(a.left, a.right, r.left, r.right);
      const aside = vertical ? gap(a.left, a.right, r.left, r.right) : gap(a.top, a.bottom, r.top, r.bottom);
      // Left and right stay on the row.
      if (!vertical && aside > 0) continue;
      const score = ahead + 2 * aside;
      if (score < bestScore) {
        best = b;
        bestScore = score;
      }
    }
    if (best) best.focus({ preventScroll: true });
  }

  function onPad(name) {
    const wasOn = padMode;
    setPadMode(true);
    if (!focusable().includes(document.activeElement)) {
      focusDefault();
      if (!(wasOn && name === "a")) return;
    }
    switch (name) {
      case "up":
      case "down":
      case "left":
      case "right":
        moveFocus(name);
        break;
      case "a":
        if (focusable().includes(document.activeElement)) document.activeElement.click();
        break;
      case "b":
        focusDefault();
        break;
      case "y":
        el.checkUpdates.click();
        break;
      case "start":
        if (!el.mainAction.disabled) el.mainAction.click();
        break;
      default:
        break;
    }
  }

  const ARROWS = { ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right" };

  function onKey(event) {
    if (event.key === "F11") {
      event.preventDefault();
      run(toggleFullscreen);
      return;
    }
    const direction = ARROWS[event.key];
    if (direction) {
      event.preventDefault();
      onPad(direction);
    }
  }

  function onMouseMove(event) {
    if (!padMode) return;
    if (!mouseFrom) {
      mouseFrom = { x: event.screenX, y: event.screenY };
      return;
    }
    // A bumped mouse keeps the pad's focus ring; a real move ends pad mode.
    if (Math.hypot(event.screenX - mouseFrom.x, event.screenY - mouseFrom.y) > MOUSE_LEAVE_PX) {
      setPadMode(false);
      mouseFrom = null;
    }
  }

  function setUpPadInput() {
    // The gamepad is not tied to a window: use it only while this page has the focus,
    // or on a Steam Deck, where the launcher is all there is on the screen.
    bridge
      .listen("pad", (event) => {
        if (document.hasFocus() || status?.steamDeck === true) onPad(event.payload);
      })
      .catch(ignore);
    document.addEventListener("keydown", onKey);
    document.addEventListener("mousemove", onMouseMove);
    // A button that is disabled or hidden loses the focus; put it back where the pad finds it.
    new MutationObserver(() => {
      if (padMode && !focusable().includes(document.activeElement)) focusDefault();
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["disabled", "hidden"] });
  }

  // ---------------------------------------------------------------------------------------
  // Start-up

  async function autoplay() {
    if (check && check.gameAvailable && check.updateAvailable) {
      await install();
      if (el.statusLine.classList.contains("error")) return;
    }
    if (status?.gameInstalled === true && !status.gameRunning) await play();
  }

  bridge.listen("progress", onProgress).catch(ignore);
  bridge
    .listen("game-exited", (event) => {
      setGameRunning(false);
      run(() => onGameExited(event));
    })
    .catch(ignore);

  window.addEventListener("focus", () => run(recheckRunning));
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") run(recheckRunning);
  });

  el.checkUpdates.addEventListener("click", () => {
    if (!working) run(refresh);
  });
  el.addSteam.addEventListener("click", () => run(addToSteam));
  el.openFolder.addEventListener("click", () => run(() => invoke("open_path", { which: "user" })));
  el.openBlueprints.addEventListener("click", () => run(() => invoke("open_path", { which: "blueprints" })));
  el.openSite.addEventListener("click", () => run(() => invoke("open_site", { page: "" })));
  el.toggleFullscreen.addEventListener("click", () => run(toggleFullscreen));
  el.quit.addEventListener("click", () => run(() => appWindow.close()));
  el.launcherUpdate.addEventListener("click", () => run(updateLauncher));
  el.mainAction.addEventListener("click", () => run(mainActionFn));
  el.playOld.addEventListener("click", () => run(playOldFn));

  Promise.resolve()
    .then(() => appWindow.onResized(() => run(renderFullscreen)))
    .catch(ignore);
  run(renderFullscreen);

  setUpMotion();
  setUpPadInput();

  refresh().then(
    () => {
      if (status?.steamDeck === true) {
        document.body.classList.add("deck");
        setPadMode(true);
        focusDefault();
      }
      if (status?.autoplay === true) run(autoplay);
    },
    ignore,
  );
})();
