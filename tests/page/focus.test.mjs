// Focus navigation by "pad" events and arrow keys on the real layout, pad mode and the keeper.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  cmds,
  emit,
  focusedId,
  installedStatus,
  makeCheck,
  makeStatus,
  ok,
  UP_TO_DATE,
  upToDateCheck,
  usePageHarness,
  waitFor,
} from "./support.mjs";

const h = usePageHarness();

// Every one of the ten buttons shown: Steam offered, an update with Play … instead, the
// launcher banner, and full screen (Quit).
const ALL_BUTTONS = {
  fullscreen: true,
  answers: {
    status: ok(installedStatus("0.3.0", { steam: { available: true, added: false } })),
    check: ok(makeCheck({ launcherUpdate: "0.2.0" })),
    install: { hold: true },
  },
};

const pad = (page, name) => emit(page, "pad", name);
const padMode = (page) => page.evaluate(() => document.body.classList.contains("pad"));
const focusOn = (page, id) => page.evaluate((i) => document.getElementById(i).focus(), id);
const rects = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      Array.from(document.querySelectorAll("button"), (b) => {
        const r = b.getBoundingClientRect();
        return [b.id, { left: r.left, right: r.right, top: r.top, bottom: r.bottom }];
      }),
    ),
  );

describe("moves on the real layout", () => {
  // [from, direction, expected focus afterwards]
  const moves = [
    ["main-action", "up", "play-old"],
    ["play-old", "up", "launcher-update"],
    ["launcher-update", "up", "toggle-fullscreen"], // level with Quit: the earlier button wins
    ["toggle-fullscreen", "down", "launcher-update"],
    ["quit", "down", "launcher-update"],
    ["add-steam", "down", "launcher-update"], // far aside weighs double
    ["launcher-update", "down", "play-old"],
    ["play-old", "down", "main-action"],
    ["check-updates", "left", "add-steam"],
    ["check-updates", "right", "open-folder"],
    ["open-site", "right", "toggle-fullscreen"], // past the launcher version, which is no button
    ["toggle-fullscreen", "right", "quit"],
    // No wrap, and left and right stay on their row.
    ["quit", "right", "quit"],
    ["add-steam", "left", "add-steam"],
    ["toggle-fullscreen", "up", "toggle-fullscreen"],
    ["main-action", "down", "main-action"],
    ["main-action", "left", "main-action"],
    ["main-action", "right", "main-action"],
    ["play-old", "left", "play-old"],
    ["launcher-update", "left", "launcher-update"],
  ];

  test("all ten buttons are candidates", async () => {
    const page = await h.open(ALL_BUTTONS);
    const ids = Object.keys(await rects(page));
    assert.deepEqual(ids, [
      "add-steam", "check-updates", "open-folder", "open-blueprints", "open-site",
      "toggle-fullscreen", "quit", "launcher-update", "play-old", "main-action",
    ]);
    for (const id of ids) assert.equal(await page.isVisible(`#${id}`), true, id);
  });

  test("the tie from Update launcher upwards is a real tie", async () => {
    // The premise of the equal-score move above: Quit and Full screen both lie straight above.
    const page = await h.open(ALL_BUTTONS);
    const r = await rects(page);
    const a = r["launcher-update"];
    for (const id of ["toggle-fullscreen", "quit"]) {
      assert.ok(r[id].left <= a.right && r[id].right >= a.left, `${id} overlaps horizontally`);
    }
    assert.equal(r["toggle-fullscreen"].bottom, r.quit.bottom);
  });

  for (const via of ["pad", "keys"]) {
    test(`by ${via === "pad" ? "pad events" : "arrow keys"}`, async () => {
      const page = await h.open(ALL_BUTTONS);
      await pad(page, "b"); // pad mode on, the focus on the default button
      for (const [from, direction, to] of moves) {
        await focusOn(page, from);
        if (via === "pad") await pad(page, direction);
        else await page.keyboard.press(`Arrow${direction[0].toUpperCase()}${direction.slice(1)}`);
        assert.equal(await focusedId(page), to, `${from} ${direction}`);
      }
      assert.deepEqual(await cmds(page), ["status", "check", "status"]); // moving pressed nothing
      assert.equal(await page.evaluate(() => [window.scrollY, document.body.scrollTop].join()), "0,0");
    });
  }

  test("the arrow keys' own action is suppressed", async () => {
    const page = await h.open(UP_TO_DATE);
    await page.evaluate(() => window.addEventListener("keydown", (e) => (window.__prevented = e.defaultPrevented)));
    for (const key of ["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"]) {
      await page.evaluate(() => (window.__prevented = null));
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => window.__prevented), true, key);
    }
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => window.__prevented), false);
  });

  test("the gap aside weighs double the gap ahead", async () => {
    const page = await h.open(UP_TO_DATE);
    // Website straight above at 186 px; Saves 56 px above but 100 px aside: 256 against 186.
    await page.addStyleTag({
      content: `
        #main-action, #open-site, #open-folder { position: fixed; min-width: 0; padding: 0; margin: 0; transition: none; }
        #main-action { left: 400px; top: 300px; width: 100px; height: 40px; }
        #open-site { left: 400px; top: 100px; width: 50px; height: 14px; }
        #open-folder { left: 600px; top: 230px; width: 50px; height: 14px; }`,
    });
    await page.evaluate(() => {
      for (const b of document.querySelectorAll("button")) {
        if (!["main-action", "open-site", "open-folder"].includes(b.id)) b.disabled = true;
      }
    });
    await pad(page, "b");
    assert.equal(await focusedId(page), "main-action");
    await pad(page, "up");
    assert.equal(await focusedId(page), "open-site");
  });

  test("a button level with the focused one is never a target for up or down", async () => {
    const page = await h.open(UP_TO_DATE);
    // Only Full screen and Check for updates stay: both on the top row.
    await page.evaluate(() => {
      for (const b of document.querySelectorAll("button")) {
        if (b.id !== "toggle-fullscreen" && b.id !== "check-updates") b.disabled = true;
      }
    });
    await focusOn(page, "check-updates");
    await pad(page, "b"); // pad mode on; the default is the first candidate
    for (const direction of ["up", "down"]) {
      await focusOn(page, "check-updates");
      await pad(page, direction);
      assert.equal(await focusedId(page), "check-updates", direction);
    }
    await pad(page, "right");
    assert.equal(await focusedId(page), "toggle-fullscreen");
  });
});

describe("pad buttons", () => {
  test("the first press with nothing focused only focuses the default button", async () => {
    for (const name of ["down", "a", "y", "start", "x"]) {
      const page = await h.open(UP_TO_DATE);
      assert.equal(await padMode(page), false);
      await pad(page, name);
      assert.equal(await padMode(page), true, name);
      assert.equal(await focusedId(page), "main-action", name);
      assert.deepEqual(await cmds(page), ["status", "check", "status"], name);
    }
  });

  test("in pad mode, a with the focus lost focuses the default button and presses it", async () => {
    const page = await h.open(UP_TO_DATE);
    await pad(page, "x");
    await page.evaluate(() => document.activeElement.blur());
    await pad(page, "a");
    await waitFor(page, () => window.__fake.count("play") === 1);
    // Play turned into a disabled Running: the keeper moved the focus on.
    await waitFor(page, () => document.activeElement?.id === "check-updates");
  });

  test("a presses the focused button, b returns to the default, y checks, start plays", async () => {
    const page = await h.open(UP_TO_DATE);
    await pad(page, "b");
    await pad(page, "up"); // Website and Full screen both lie straight above: a tie
    assert.equal(await focusedId(page), "open-site");
    await pad(page, "right");
    assert.equal(await focusedId(page), "toggle-fullscreen");
    await pad(page, "a");
    await waitFor(page, () => window.__fake.windowCalls.includes("setFullscreen(true)"));
    await pad(page, "b");
    assert.equal(await focusedId(page), "main-action");
    await pad(page, "y");
    await waitFor(page, () => window.__fake.count("check") === 2);
    await waitFor(page, () => !document.getElementById("check-updates").disabled);
    await pad(page, "x");
    assert.deepEqual((await cmds(page)).slice(-1), ["status"]);
    await pad(page, "start");
    await waitFor(page, () => window.__fake.count("play") === 1);
    // Now Running: start finds the main button disabled and presses nothing.
    await waitFor(page, () => document.getElementById("main-action").disabled);
    await pad(page, "start");
    await pad(page, "a");
    assert.equal((await cmds(page)).filter((c) => c === "play").length, 1);
  });

  test("with every button disabled or hidden nothing is focused and nothing pressed", async () => {
    const page = await h.open(UP_TO_DATE);
    await page.evaluate(() => {
      for (const b of document.querySelectorAll("button")) b.disabled = true;
      document.getElementById("open-site").disabled = false;
      document.querySelector(".top").hidden = true; // hides the one enabled button with its bar
    });
    for (const name of ["a", "a", "down", "b"]) {
      await pad(page, name);
      assert.equal(await focusedId(page), null, name);
    }
    assert.deepEqual(await cmds(page), ["status", "check", "status"]);
  });

  test("pad events count only with the page focused, or on a Steam Deck", async () => {
    for (const [steamDeck, focused, used] of [
      [false, false, false],
      [false, true, true],
      [true, false, true],
    ]) {
      const page = await h.open({
        fakeFocus: true,
        answers: { status: ok(installedStatus("0.4.0", { steamDeck })), check: upToDateCheck },
      });
      await page.evaluate(() => document.activeElement?.blur());
      await page.evaluate((f) => (window.__fake.focused = f), focused);
      // On the Deck pad mode is already on; take it off through the mouse to see the event act.
      if (steamDeck) {
        await page.mouse.move(10, 10);
        await page.mouse.move(100, 100);
      }
      await pad(page, "b");
      assert.equal(await padMode(page), used, `deck ${steamDeck}, focused ${focused}`);
      assert.equal(await focusedId(page), used ? "main-action" : null);
    }
  });
});

describe("leaving pad mode by mouse", () => {
  // [dx, dy from the first move, pad mode afterwards]
  for (const [dx, dy, stays] of [
    [12, 0, true],
    [13, 0, false],
    [0, -12, true],
    [5, 12, false], // 13 in a straight line
    [8, 9, false], // 12.04: the straight distance counts, not the larger of the two
    [-8, 8, true], // 11.3
  ]) {
    test(`a move of (${dx}, ${dy})`, async () => {
      const page = await h.open(UP_TO_DATE);
      await page.mouse.move(300, 200);
      await pad(page, "b");
      await page.mouse.move(310, 210); // the first move since pad mode: the reference point
      await page.mouse.move(310 + dx, 210 + dy);
      assert.equal(await padMode(page), stays);
      assert.equal(await focusedId(page), "main-action"); // the mouse never moves the focus
    });
  }

  test("a bumped mouse keeps measuring from its first move; pad mode comes back with the pad", async () => {
    const page = await h.open(UP_TO_DATE);
    await pad(page, "b");
    await page.mouse.move(400, 300);
    await page.mouse.move(408, 300);
    await page.mouse.move(412, 300);
    assert.equal(await padMode(page), true);
    await page.mouse.move(413, 300);
    assert.equal(await padMode(page), false);
    // Without pad mode moves do nothing; the next pad press starts a fresh reference point.
    await page.mouse.move(600, 300);
    await pad(page, "b");
    await page.mouse.move(100, 100);
    await page.mouse.move(110, 100);
    assert.equal(await padMode(page), true);
  });
});

describe("focus keeper", () => {
  test("the main button turning into Installing… sends the focus to the first candidate", async () => {
    const page = await h.open({
      answers: {
        status: ok(makeStatus({ steam: { available: true, added: false } })),
        check: ok(makeCheck()),
        install: { hold: true },
      },
    });
    await pad(page, "b");
    assert.equal(await focusedId(page), "main-action");
    await pad(page, "a");
    await waitFor(page, () => document.getElementById("main-action").textContent === "Installing…");
    await waitFor(page, () => document.activeElement?.id === "add-steam");
  });

  test("Check for updates disabled by a refresh hands the focus to the enabled main button", async () => {
    const page = await h.open(UP_TO_DATE);
    await page.evaluate(() => (window.__fake.answers.status = { hold: true }));
    await pad(page, "b");
    for (const direction of ["up", "left", "left", "left"]) await pad(page, direction);
    assert.equal(await focusedId(page), "check-updates");
    await pad(page, "a");
    await waitFor(page, () => document.getElementById("check-updates").disabled);
    await waitFor(page, () => document.activeElement?.id === "main-action");
  });

  test("outside pad mode the keeper leaves the focus alone", async () => {
    const page = await h.open(UP_TO_DATE);
    await page.evaluate(() => (window.__fake.answers.status = { hold: true }));
    await page.click("#check-updates");
    await waitFor(page, () => document.getElementById("check-updates").disabled);
    assert.notEqual(await focusedId(page), "main-action");
    assert.equal(await padMode(page), false);
  });
});
