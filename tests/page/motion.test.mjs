// The endless animations (the background's drift, the moving progress fill) run only while the
// window is in front and the game is not running; users who turned animations off get no drift.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  emit,
  err,
  frames,
  installedStatus,
  makeCheck,
  makeStatus,
  ok,
  refreshEnded,
  snapshot,
  upToDateCheck,
  usePageHarness,
  waitFor,
} from "./support.mjs";

const h = usePageHarness();

const UP_TO_DATE = {
  fakeFocus: true,
  answers: { status: ok(installedStatus("0.4.0")), check: upToDateCheck },
};

// The page's endless animations by name, with their play state.
const animations = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      document
        .getAnimations()
        .filter((a) => a instanceof CSSAnimation)
        .map((a) => [a.animationName, a.playState]),
    ),
  );

// The window gains or loses the focus, as the web view reports it.
const setFocused = (page, focused) =>
  page.evaluate((f) => {
    window.__fake.focused = f;
    window.dispatchEvent(new Event(f ? "focus" : "blur"));
  }, focused);

// The window is minimised or hidden, or shown again.
const setHidden = (page, hidden) =>
  page.evaluate((on) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => on });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (on ? "hidden" : "visible") });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);

// Styles apply on the next frame; the play state follows them.
const driftIs = (page, state) =>
  waitFor(page, (want) => document.getAnimations().some((a) => a.animationName === "drift" && a.playState === want), state);

describe("the drift", () => {
  test("runs in front, waits where it stopped without the focus or when hidden, and resumes", async () => {
    const page = await h.open(UP_TO_DATE);
    assert.deepEqual(await animations(page), { drift: "running" });
    await page.evaluate(() => {
      window.drift = document.getAnimations().find((a) => a.animationName === "drift");
    });

    await setFocused(page, false);
    await driftIs(page, "paused");
    // A pause takes hold once the animation is ready; from then on its time stands.
    const stoppedAt = await page.evaluate(async () => {
      await window.drift.ready;
      return window.drift.currentTime;
    });
    await frames(page, 10);
    assert.equal(await page.evaluate(() => window.drift.currentTime), stoppedAt, "it does not move while paused");

    await setFocused(page, true);
    await driftIs(page, "running");
    assert.equal(await page.evaluate(() => document.getAnimations().includes(window.drift)), true, "the same run goes on");
    assert.ok((await page.evaluate(() => window.drift.currentTime)) >= stoppedAt);

    // Every reason holds on its own: the window comes back only when it is both shown and focused.
    for (const [step, state] of [
      [() => setHidden(page, true), "paused"],
      [() => setHidden(page, false), "running"],
      [() => setHidden(page, true), "paused"],
      [() => setFocused(page, false), "paused"],
      [() => setHidden(page, false), "paused"],
      [() => setFocused(page, true), "running"],
    ]) {
      await step();
      await driftIs(page, state);
    }
  });

  test("a page opened without the focus starts with the drift paused", async () => {
    const page = await h.open({ ...UP_TO_DATE, focused: false });
    assert.deepEqual(await animations(page), { drift: "paused" });
    await setFocused(page, true);
    await driftIs(page, "running");
  });

  test("on a Steam Deck, where the focus is not always reported, only hiding and the game stop it", async () => {
    const deck = ok({ ...installedStatus("0.4.0"), steamDeck: true });
    const page = await h.open({ ...UP_TO_DATE, focused: false, answers: { status: deck, check: upToDateCheck } });
    await driftIs(page, "running");
    await setHidden(page, true);
    await driftIs(page, "paused");
    await setHidden(page, false);
    await driftIs(page, "running");
  });

  test("pausing changes no text and no state the page reads", async () => {
    const page = await h.open(UP_TO_DATE);
    const before = await snapshot(page);
    const body = await page.evaluate(() => document.body.className);
    await setFocused(page, false);
    await setHidden(page, true);
    await driftIs(page, "paused");
    assert.deepEqual(await snapshot(page), before);
    assert.equal(await page.evaluate(() => document.body.className), body);
    assert.equal(await page.evaluate(() => document.title), "Orvane");
  });
});

// ease-in-out, cubic-bezier(0.42, 0, 0.58, 1): the share of the way at a share of the time.
function easeInOut(t) {
  const bezier = (u, p1, p2) => 3 * (1 - u) ** 2 * u * p1 + 3 * (1 - u) * u * u * p2 + u ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 60; i++) {
    const mid = (lo + hi) / 2;
    if (bezier(mid, 0.42, 0.58) < t) lo = mid;
    else hi = mid;
  }
  return bezier((lo + hi) / 2, 0, 1);
}

describe("the drift's path", () => {
  test("scale 1.03 to 1.09 and 1 % up over 50 s, ease-in-out, back and forth, never off by half a step", async () => {
    const page = await h.open(UP_TO_DATE); // 1000 x 620
    const drift = await page.evaluate(() => {
      const a = document.getAnimations().find((x) => x.animationName === "drift");
      const t = a.effect.getComputedTiming();
      return { duration: t.duration, iterations: t.iterations, direction: t.direction, keyframes: a.effect.getKeyframes().length };
    });
    assert.deepEqual(drift, { duration: 50000, iterations: Infinity, direction: "alternate", keyframes: 62 });

    // The picture's scale and shift at every 100 ms of two runs, there and back.
    const samples = await page.evaluate(() => {
      const a = document.getAnimations().find((x) => x.animationName === "drift");
      const bg = document.querySelector(".bg");
      a.pause();
      const out = [];
      for (let time = 0; time <= 100000; time += 100) {
        a.currentTime = time;
        const m = new DOMMatrixReadOnly(getComputedStyle(bg).transform);
        out.push([time, m.a, m.d, m.f]);
      }
      return out;
    });
    const step = 0.06 / 60;
    const changes = new Set();
    let last = null;
    for (const [time, a, d, f] of samples) {
      const share = easeInOut(time <= 50000 ? time / 50000 : 2 - time / 50000);
      const smooth = 1.03 + 0.06 * share;
      assert.ok(Math.abs(a - smooth) <= step / 2 + 1e-6, `scale ${a} at ${time} ms, the smooth path ${smooth}`);
      assert.equal(d, a, "the same scale both ways");
      // Upwards by 1 % of the height at the end, in the scaled picture.
      const shift = -0.01 * 620 * ((a - 1.03) / 0.06) * a;
      assert.ok(Math.abs(f - shift) < 0.01, `shift ${f} at ${time} ms, ${shift} expected`);
      if (last !== null && a !== last) changes.add(time);
      last = a;
    }
    // The picture changes only a step at a time: 60 steps each way, a pixel sideways each at
    // 1920 x 1080 (0.06 x 960 px / 60).
    assert.equal(changes.size, 120);
  });
});

describe("the panel's copy of the background", () => {
  // The panel's box, and its pixels as a screenshot at one time of the drift, with the given
  // style added: everything but the drift at its end.
  const shoot = async (page, time, css) => {
    const style = await page.addStyleTag({ content: css });
    const box = await page.evaluate((t) => {
      for (const a of document.getAnimations()) {
        a.pause();
        if (a.animationName === "drift") a.currentTime = t;
        else a.finish();
      }
      const r = document.querySelector(".panel").getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    }, time);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const shot = await page.screenshot({ clip: box });
    await page.evaluate((s) => s.remove(), style);
    return shot;
  };
  // Mean difference per channel, 0 to 255.
  const difference = (page, a, b) =>
    page.evaluate(async ([x, y]) => {
      const pixels = async (b64) => {
        const img = new Image();
        img.src = `data:image/png;base64,${b64}`;
        await img.decode();
        const c = new OffscreenCanvas(img.width, img.height);
        const g = c.getContext("2d");
        g.drawImage(img, 0, 0);
        return g.getImageData(0, 0, img.width, img.height).data;
      };
      const [p, q] = [await pixels(x), await pixels(y)];
      let sum = 0;
      for (let i = 0; i < p.length; i += 4) sum += Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]);
      return sum / ((p.length / 4) * 3);
    }, [a.toString("base64"), b.toString("base64")]);
  // The panel see-through: its own background and border gone, and its copy drawn from the sharp picture.
  const SEE_THROUGH = ".panel { background: none !important; border-color: transparent !important; }";
  const BARE = `${SEE_THROUGH} .panel::before { --blurred: url("bg.jpg") !important; }`;

  test("drifts with the background: started, paused and resumed with it", async () => {
    const page = await h.open(UP_TO_DATE);
    // Where each drift runs, and when each is.
    const drifts = () =>
      page.evaluate(async () => {
        const all = document.getAnimations().filter((a) => a.animationName === "drift");
        await Promise.all(all.map((a) => a.ready));
        return all.map((a) => ({
          on: `${a.effect.target.className}${a.effect.pseudoElement ?? ""}`,
          state: a.playState,
          time: a.currentTime,
        }));
      });
    const together = async (state) => {
      await driftIs(page, state);
      const [bg, copy, ...rest] = await drifts();
      assert.deepEqual([bg.on, copy.on, rest.length], ["bg", "panel::before", 0]);
      assert.deepEqual(copy, { ...bg, on: copy.on }, state);
    };
    await together("running");
    await setFocused(page, false);
    await together("paused");
    await setFocused(page, true);
    await together("running");
  });

  test("shows the background blurred by 6 px", async () => {
    const page = await h.open(UP_TO_DATE, { viewport: { width: 1000, height: 620 } });
    // The picture alone, without the dark gradients over it, so that its detail shows.
    const PICTURE = `${SEE_THROUGH} .bg { background-image: none, none, url("bg.jpg") !important; }
      .panel::before { background-image: none, none, var(--blurred) !important; }`;
    for (const time of [0, 50000]) {
      const blurred = await shoot(page, time, `${PICTURE} .panel::before { display: none; } .bg { filter: blur(6px); }`);
      const copy = await difference(page, await shoot(page, time, PICTURE), blurred);
      const sharp = await difference(page, await shoot(page, time, `${PICTURE} ${BARE}`), blurred);
      assert.ok(copy < sharp / 2, `${copy} from the background blurred by the browser, ${sharp} when sharp, at ${time} ms`);
    }
  });

  // Narrower and wider than the picture, so that its height or its width covers the window.
  for (const viewport of [{ width: 1000, height: 620 }, { width: 1600, height: 600 }]) {
    test(`lies where the background lies, all along the drift, at ${viewport.width} x ${viewport.height}`, async () => {
      const page = await h.open(UP_TO_DATE, { viewport });
      for (const time of [0, 20000, 50000]) {
        const background = await shoot(page, time, `${BARE} .panel::before { display: none; }`);
        const off = async ([x, y]) =>
          difference(page, await shoot(page, time, `${BARE} .panel::before { translate: ${x}px ${y}px; }`), background);
        // Closer to the background than the same copy a pixel away in any direction.
        const here = await off([0, 0]);
        assert.ok(here < 1, `${here} at ${time} ms`);
        for (const step of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
          const there = await off(step);
          assert.ok(there > here, `${there} a pixel off (${step}), ${here} in place, at ${time} ms`);
        }
      }
    });
  }
});

describe("while the game runs", () => {
  const running = ok(installedStatus("0.4.0", { gameRunning: true }));
  const idle = ok(installedStatus("0.4.0"));

  test("Play pauses the drift in front, and the game's exit resumes it", async () => {
    const page = await h.open({ fakeFocus: true, answers: { status: [idle, idle, idle, idle], check: upToDateCheck } });
    await driftIs(page, "running");
    await page.click("#main-action");
    await waitFor(page, () => document.getElementById("main-action").textContent === "Running");
    await driftIs(page, "paused");
    await emit(page, "game-exited", 0);
    await refreshEnded(page, 4);
    await driftIs(page, "running");
    assert.equal((await snapshot(page)).main, "Play");
  });

  for (const [name, afterExit] of [
    ["the launcher reports the game running at start", idle],
    ["the refresh after the exit fails", err("status failed")],
  ]) {
    test(`${name}: paused until the game's exit`, async () => {
      const page = await h.open({ fakeFocus: true, answers: { status: [running, running, afterExit], check: upToDateCheck } });
      assert.equal((await snapshot(page)).main, "Running");
      assert.deepEqual(await animations(page), { drift: "paused" });
      await emit(page, "game-exited", null);
      await driftIs(page, "running");
    });
  }
});

describe("the moving progress fill", () => {
  test("waits with the drift while nobody looks, and moves on when the window is back", async () => {
    const page = await h.open({
      fakeFocus: true,
      answers: { status: ok(makeStatus()), check: ok(makeCheck()), install: { hold: true } },
    });
    await page.click("#main-action");
    await emit(page, "progress", { phase: "verify", done: 10, total: 10 });
    await waitFor(page, () => document.getAnimations().some((a) => a.animationName === "slide"));
    assert.deepEqual(await animations(page), { drift: "running", slide: "running" });
    const before = await snapshot(page);

    await setFocused(page, false);
    await waitFor(page, () => document.getAnimations().every((a) => a.playState === "paused"));
    assert.deepEqual(await animations(page), { drift: "paused", slide: "paused" });
    assert.deepEqual(await snapshot(page), before, "the progress block shows the same");

    await setFocused(page, true);
    await waitFor(page, () => document.getAnimations().every((a) => a.playState === "running"));
    assert.deepEqual(await animations(page), { drift: "running", slide: "running" });
  });

  test("slides to each new width in front, and takes it at once while nobody looks", async () => {
    const page = await h.open({
      fakeFocus: true,
      answers: { status: ok(makeStatus()), check: ok(makeCheck()), install: { hold: true } },
    });
    await page.click("#main-action");
    // A 0.2 s slide may be over before a test that polls sees it: the page records, at the moment
    // each width is written, whether the fill slides to it. Asking for the animations brings the
    // style up to date, so the slide has started by then if it starts at all.
    await page.evaluate(() => {
      const fill = document.getElementById("progress-fill");
      window.widths = [];
      new MutationObserver(() =>
        window.widths.push([
          fill.style.width,
          fill.getAnimations().some((a) => a instanceof CSSTransition && a.transitionProperty === "width"),
        ]),
      ).observe(fill, { attributeFilter: ["style"] });
      // The shown block's style as it stands, for the first width to slide from.
      getComputedStyle(fill).width;
    });
    const widths = () => page.evaluate(() => window.widths);

    await emit(page, "progress", { phase: "download", done: 100, total: 1000 });
    await waitFor(page, () => window.widths.length === 1);
    assert.deepEqual(await widths(), [["10%", true]], "in front the fill slides");

    await setFocused(page, false);
    await waitFor(page, () => document.documentElement.classList.contains("still"));
    await emit(page, "progress", { phase: "download", done: 500, total: 1000 });
    await waitFor(page, () => window.widths.length === 2);
    assert.deepEqual((await widths())[1], ["50%", false], "behind another window every report would repaint for 0.2 s");
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("progress-fill")).width),
      await page.evaluate(() => `${document.querySelector(".bar").clientWidth * 0.5}px`));
  });
});

describe("reduced motion", () => {
  test("users who turned animations off get no drift, in front or not", async () => {
    await h.page.emulateMedia({ reducedMotion: "reduce" });
    try {
      const page = await h.open(UP_TO_DATE);
      assert.deepEqual(await animations(page), {});
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector(".bg")).animationName), "none");
      await setFocused(page, false);
      await setFocused(page, true);
      await frames(page);
      assert.deepEqual(await animations(page), {});
    } finally {
      await h.page.emulateMedia({ reducedMotion: "no-preference" });
    }
  });
});
