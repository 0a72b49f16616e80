// Start-up on a Steam Deck and with --play, the game's exit, full screen and F11.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  cmds,
  emit,
  err,
  focusedId,
  frames,
  installedStatus,
  makeCheck,
  makeStatus,
  ok,
  refreshEnded,
  snapshot,
  UP_TO_DATE,
  upToDateCheck,
  usePageHarness,
  waitFor,
} from "./support.mjs";

const h = usePageHarness();

const bodyClasses = (page) => page.evaluate(() => document.body.className);
const running = ok(installedStatus("0.4.0", { gameRunning: true }));
const windowCalls = (page) => page.evaluate(() => window.__fake.windowCalls);

describe("game exit", () => {
  for (const [code, message] of [
    [0, ""],
    [null, ""],
    [1, "The game closed with code 1."],
    [-1, "The game closed with code -1."],
  ]) {
    test(`exit code ${code}`, async () => {
      const page = await h.open({
        answers: { status: [running, running, ok(installedStatus("0.4.0"))], check: upToDateCheck },
      });
      assert.equal((await snapshot(page)).main, "Running");
      await emit(page, "game-exited", code);
      await refreshEnded(page, 4);
      if (message) {
        await waitFor(page, (want) => document.getElementById("status-line").textContent === want, message);
      } else {
        await frames(page); // the handler's last step runs right after the refresh
      }
      const s = await snapshot(page);
      assert.deepEqual([s.status, s.error, s.main], [message, message !== "", "Play"]);
      assert.deepEqual(await windowCalls(page), ["unminimize", "setFocus"]);
    });
  }

  test("in pad mode the default button gets the focus after the exit", async () => {
    const page = await h.open({
      answers: { status: [running, running, ok(installedStatus("0.4.0"))], check: upToDateCheck },
    });
    await page.keyboard.press("ArrowDown"); // pad mode on; the focus goes to the first candidate
    assert.equal(await focusedId(page), "check-updates");
    await emit(page, "game-exited", 0);
    await waitFor(page, () => document.activeElement?.id === "main-action");
    assert.equal((await snapshot(page)).main, "Play");
  });
});

describe("start-up", () => {
  test("on a Steam Deck the page starts in pad mode with the larger print", async () => {
    const page = await h.open(
      { answers: { status: ok(installedStatus("0.4.0", { steamDeck: true })), check: upToDateCheck } },
      { viewport: { width: 1280, height: 800 } },
    );
    await waitFor(page, () => document.body.classList.contains("pad"));
    assert.equal(await bodyClasses(page), "deck pad");
    assert.equal(await focusedId(page), "main-action");
    const sizes = await page.evaluate(() =>
      ["check-updates", "play-old", "pad-hints"].map((id) => getComputedStyle(document.getElementById(id)).fontSize),
    );
    assert.deepEqual(sizes, ["15px", "15px", "15px"]);
    assert.equal(await page.isVisible("#pad-hints"), true);
  });

  test("elsewhere the page starts without pad mode and without focus", async () => {
    const page = await h.open(UP_TO_DATE);
    assert.equal(await bodyClasses(page), "");
    assert.equal(await focusedId(page), null);
    assert.equal(await page.isVisible("#pad-hints"), false);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("check-updates")).fontSize), "12px");
  });

  test("a failed first refresh skips the Deck and autoplay steps", async () => {
    const page = await h.open(
      { answers: { status: [ok(makeStatus({ steamDeck: true, autoplay: true })), err("gone")], check: ok(makeCheck()) } },
      { settle: false },
    );
    await waitFor(page, () => window.__fake.count("status") === 2 && !document.getElementById("check-updates").disabled);
    assert.equal(await bodyClasses(page), "");
    assert.deepEqual(await cmds(page), ["status", "check", "status"]);
  });
});

// A game another launcher started ends without an event here: the page asks again when the
// player comes back, and draws only what changed.
describe("coming back to the window", () => {
  const comeBack = {
    focus: () => window.dispatchEvent(new Event("focus")),
    shown: () => document.dispatchEvent(new Event("visibilitychange")),
  };
  for (const [how, fire] of Object.entries(comeBack)) {
    test(`${how}: a game that ended elsewhere gives Play back, without a check`, async () => {
      const page = await h.open({
        answers: { status: [running, running, ok(installedStatus("0.4.0"))], check: upToDateCheck },
      });
      assert.equal((await snapshot(page)).main, "Running");
      await page.evaluate(fire);
      await waitFor(page, () => document.getElementById("main-action").textContent === "Play");
      assert.deepEqual(await cmds(page), ["status", "check", "status", "status"]);
    });
  }

  test("a game started elsewhere shows as running; with nothing changed, what is shown stays", async () => {
    const page = await h.open({
      answers: {
        status: [ok(installedStatus("0.4.0")), ok(installedStatus("0.4.0")), ok(installedStatus("0.4.0")), running],
        check: upToDateCheck,
        play: err("The game is already running"),
      },
    });
    // Play, refused: its error stays through a look that finds nothing changed.
    await page.evaluate(() => document.getElementById("main-action").click());
    await waitFor(page, () => document.getElementById("status-line").classList.contains("error"));
    await page.evaluate(comeBack.focus);
    await waitFor(page, () => window.__fake.count("status") === 3);
    await frames(page);
    assert.deepEqual(await snapshot(page).then((s) => [s.status, s.error, s.main]), [
      "The game is already running",
      true,
      "Play",
    ]);
    await page.evaluate(comeBack.focus);
    await waitFor(page, () => document.getElementById("main-action").textContent === "Running");
    assert.equal(await page.evaluate(() => window.__fake.count("check")), 1);
  });
});

describe("autoplay", () => {
  const auto = (overrides) => makeStatus({ autoplay: true, ...overrides });
  const autoInstalled = (version, overrides) => installedStatus(version, { autoplay: true, ...overrides });

  test("nothing installed: install, then play", async () => {
    const page = await h.open({
      answers: {
        status: [ok(auto()), ok(auto()), ok(autoInstalled("0.4.0"))],
        check: [ok(makeCheck()), upToDateCheck],
        install: ok("0.4.0"),
      },
    });
    await waitFor(page, () => window.__fake.count("play") === 1);
    assert.deepEqual(await cmds(page), ["status", "check", "status", "install", "status", "check", "status", "play"]);
    await waitFor(page, () => document.getElementById("main-action").textContent === "Running");
  });

  test("the latest build installed: play at once", async () => {
    const page = await h.open({ answers: { status: ok(autoInstalled("0.4.0")), check: upToDateCheck } });
    await waitFor(page, () => window.__fake.count("play") === 1);
    assert.deepEqual(await cmds(page), ["status", "check", "status", "play"]);
  });

  test("a failing install stops with its error", async () => {
    const page = await h.open({
      answers: { status: ok(autoInstalled("0.3.0")), check: ok(makeCheck()), install: err("Download failed: connection reset") },
    });
    await waitFor(page, () => document.getElementById("status-line").classList.contains("error"));
    assert.equal((await snapshot(page)).status, "Download failed: connection reset");
    await frames(page); // nothing may follow; a wrong play would have started by then
    assert.deepEqual(await cmds(page), ["status", "check", "status", "install"]);
  });

  test("a failed check with a build installed still plays it", async () => {
    const page = await h.open({ answers: { status: ok(autoInstalled("0.3.0")), check: err("offline") } });
    await waitFor(page, () => window.__fake.count("play") === 1);
    assert.deepEqual(await cmds(page), ["status", "check", "status", "play"]);
  });

  for (const [name, status, check] of [
    ["no build and nothing installed", auto(), ok(makeCheck({ gameAvailable: false }))],
    ["the game already running", autoInstalled("0.4.0", { gameRunning: true }), upToDateCheck],
    ["without --play", installedStatus("0.4.0"), upToDateCheck],
  ]) {
    test(`${name}: nothing starts`, async () => {
      const page = await h.open({ answers: { status: ok(status), check } });
      await frames(page);
      assert.deepEqual(await cmds(page), ["status", "check", "status"]);
    });
  }
});

describe("full screen", () => {
  const texts = (page) =>
    page.evaluate(() => [document.getElementById("toggle-fullscreen").textContent, document.getElementById("quit").hidden]);

  test("F11 switches both ways, also with the focus on a button", async () => {
    const page = await h.open(UP_TO_DATE);
    assert.deepEqual(await texts(page), ["Full screen", true]);
    await page.evaluate(() =>
      window.addEventListener("keydown", (e) => (window.__lastKeyPrevented = e.defaultPrevented)),
    );
    await page.keyboard.press("F11");
    await waitFor(page, () => document.getElementById("toggle-fullscreen").textContent === "Exit full screen");
    assert.deepEqual(await texts(page), ["Exit full screen", false]);
    assert.equal(await page.evaluate(() => window.__lastKeyPrevented), true);

    await page.focus("#open-site");
    await page.keyboard.press("F11");
    await waitFor(page, () => document.getElementById("toggle-fullscreen").textContent === "Full screen");
    assert.deepEqual(await texts(page), ["Full screen", true]);
    assert.deepEqual(await windowCalls(page), ["setFullscreen(true)", "setFullscreen(false)"]);
    assert.deepEqual(await cmds(page), ["status", "check", "status"]); // F11 pressed nothing
  });

  test("the button toggles; Quit closes the window", async () => {
    const page = await h.open(UP_TO_DATE);
    await page.click("#toggle-fullscreen");
    await waitFor(page, () => !document.getElementById("quit").hidden);
    await page.click("#quit");
    await waitFor(page, () => window.__fake.windowCalls.includes("close"));
  });

  test("a window already in full screen, or put there elsewhere, shows Exit full screen and Quit", async () => {
    const page = await h.open({ fullscreen: true, ...UP_TO_DATE });
    assert.deepEqual(await texts(page), ["Exit full screen", false]);
    await page.evaluate(() => {
      window.__fake.fullscreen = false;
      window.__fake.resizeHandlers.forEach((handler) => handler({ payload: {} }));
    });
    await waitFor(page, () => document.getElementById("quit").hidden);
    assert.deepEqual(await texts(page), ["Full screen", true]);
  });
});
