// Installing from the page: the working state, the progress bar and its texts, the speed window.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  cmds,
  emit,
  err,
  installedStatus,
  makeCheck,
  makeStatus,
  ok,
  refreshEnded,
  settle,
  snapshot,
  usePageHarness,
  waitFor,
} from "./support.mjs";

const h = usePageHarness();

const MB = 1048576;

async function startInstall(config) {
  const page = await h.open({ fakeClock: true, ...config });
  await page.click("#main-action");
  await waitFor(page, () => window.__fake.pending.some((p) => p.cmd === "install"));
  return page;
}

// One "download" event at a given time of the page's clock; answers the snapshot's progress.
async function download(page, now, done, total) {
  await page.evaluate((t) => (window.__fake.now = t), now);
  await emit(page, "progress", { phase: "download", done, total });
  return (await snapshot(page)).progress;
}

const fillState = (page) =>
  page.evaluate(() => {
    const fill = document.getElementById("progress-fill");
    return { width: fill.style.width, moving: fill.classList.contains("indeterminate"), text: document.getElementById("progress-text").textContent };
  });

describe("install", () => {
  test("a first install: working state, progress, speed window, then the new state", async () => {
    const page = await startInstall({
      answers: {
        status: [ok(makeStatus()), ok(makeStatus()), ok(installedStatus("0.4.0"))],
        check: [ok(makeCheck({ latestVersion: "0.4.0" })), ok(makeCheck({ latestVersion: "0.4.0", updateAvailable: false }))],
        install: { hold: true },
      },
    });
    let s = await snapshot(page);
    assert.deepEqual([s.main, s.mainDisabled, s.status, s.error, s.playOld], ["Installing…", true, "", false, null]);
    assert.deepEqual(s.progress, { width: "", moving: false, text: "" });

    const steps = [
      // [time ms, done, share %, text]
      [0, 0, 0, "0.0 MB of 10.0 MB"], // the first event has no speed
      [1000, 1 * MB, 10, "1.0 MB of 10.0 MB · 1.0 MB/s"],
      [2000, 3 * MB, 30, "3.0 MB of 10.0 MB · 1.5 MB/s"],
      // The sample at 0 ms is 3000 ms old and dropped: (4 - 1) MB over 2 s.
      [3000, 4 * MB, 40, "4.0 MB of 10.0 MB · 1.5 MB/s"],
      [3000, 4.5 * MB, 45, "4.5 MB of 10.0 MB · 1.8 MB/s"], // 1.75 rounds up
      [3200, 3495253, 33.3, "3.3 MB of 10.0 MB · 1.1 MB/s"], // from the sample at 1000 ms
      // Every older sample has left the window: the one just added stays, without a speed.
      [9000, 6 * MB, 60, "6.0 MB of 10.0 MB"],
    ];
    for (const [now, done, share, text] of steps) {
      const p = await download(page, now, done, 10 * MB);
      assert.equal(parseFloat(p.width), share, `width at ${now} ms`);
      assert.equal(p.moving, false);
      assert.equal(p.text, text, `text at ${now} ms`);
    }

    await emit(page, "progress", { phase: "verify", done: 10 * MB, total: 10 * MB });
    assert.deepEqual(
      [(await snapshot(page)).progress.moving, (await snapshot(page)).progress.text],
      [true, "Checking the download…"],
    );
    await emit(page, "progress", { phase: "extract", done: 0, total: 0 });
    assert.deepEqual(
      [(await snapshot(page)).progress.moving, (await snapshot(page)).progress.text],
      [true, "Unpacking…"],
    );
    // The moving bar is 30 % wide whatever width was set (once its width transition ends).
    await waitFor(page, () => {
      const fill = document.getElementById("progress-fill");
      return Math.abs(fill.offsetWidth / fill.parentElement.clientWidth - 0.3) < 0.01;
    });

    // Check for updates does nothing while the install runs.
    await page.click("#check-updates");
    assert.equal((await cmds(page)).filter((c) => c === "status").length, 2);

    await settle(page, "install", ok("0.4.0"));
    await refreshEnded(page, 4);
    s = await snapshot(page);
    assert.deepEqual([s.version, s.main, s.mainDisabled, s.progress], ["Version 0.4.0 · up to date", "Play", false, null]);
    assert.deepEqual(await fillState(page), { width: "0%", moving: false, text: "" });
    assert.deepEqual(await cmds(page), ["status", "check", "status", "install", "status", "check", "status"]);
    assert.deepEqual(page.problems, []);
  });

  test("an update reads Updating… and hides Play … instead", async () => {
    const page = await startInstall({
      answers: { status: ok(installedStatus("0.3.0")), check: ok(makeCheck()), install: { hold: true } },
    });
    const s = await snapshot(page);
    assert.deepEqual([s.main, s.mainDisabled, s.playOld], ["Updating…", true, null]);
  });

  test("reports faster than frames: the page writes once a frame, and the speed counts every report", async () => {
    const page = await startInstall({
      answers: { status: ok(makeStatus()), check: ok(makeCheck()), install: { hold: true } },
    });
    await download(page, 0, 0, 100 * MB);
    // What the page writes into the progress block, before the next frame and in it.
    const written = await page.evaluate(async (mb) => {
      const seen = [];
      const writes = new MutationObserver((records) => seen.push(...records));
      const taken = () => [...seen.splice(0), ...writes.takeRecords()];
      writes.observe(document.getElementById("progress"), {
        subtree: true, childList: true, characterData: true, attributes: true,
      });
      // A second's reports in one go: 1 MB each until 40 MB at 1000 ms, then a slower one.
      for (let i = 1; i <= 40; i++) {
        window.__fake.now = i * 25;
        window.__fake.emit("progress", { phase: "download", done: i * mb, total: 100 * mb });
      }
      window.__fake.now = 2000;
      window.__fake.emit("progress", { phase: "download", done: 41 * mb, total: 100 * mb });
      const before = taken().map((r) => r.type);
      await new Promise((frame) => requestAnimationFrame(() => frame()));
      return { before, inFrame: taken().map((r) => r.attributeName ?? r.type).sort() };
    }, MB);
    // Once each: the fill's width and the text.
    assert.deepEqual(written, { before: [], inFrame: ["childList", "style"] });
    // 41 MB over 2 s: the speed takes in the reports that were never painted.
    assert.deepEqual(await fillState(page), { width: "41%", moving: false, text: "41.0 MB of 100.0 MB · 20.5 MB/s" });
  });

  test("reports count at the moments the launcher took them, on its clock, however late they arrive", async () => {
    // The launcher sends progress in batches: every 0.1 s in front, every second behind another
    // window; a web process held up on a busy machine gets the reports of that time late, in one
    // burst. Reports every 80 ms at 3 MB/s, each with the launcher's moment; the page's own clock
    // counts from elsewhere.
    for (const [where, batchMs, heldMs] of [
      ["in front", 100, 0],
      ["behind another window", 1000, 0],
      ["in front, the page held up for 1.5 s", 100, 1500],
      ["in front, the page held up for 3 s", 100, 3000],
      ["behind another window, the page held up for 3 s", 1000, 3000],
    ]) {
      const page = await startInstall({
        answers: { status: ok(makeStatus()), check: ok(makeCheck()), install: { hold: true } },
      });
      const shown = await page.evaluate(
        async ([batchMs, heldMs, mb]) => {
          const rate = 3 * mb;
          const launcherStart = 734512345.25; // the launcher's monotonic clock, from boot
          const pageStart = 20000;
          const heldFrom = 5000;
          const shown = [];
          let taken = 0;
          for (let due = batchMs; due <= 12000; due += batchMs) {
            if (due > heldFrom && due < heldFrom + heldMs) continue;
            // The page runs the waiting scripts when it can, a moment after they left.
            const delivered = Math.max(due, heldFrom + heldMs) + 7;
            window.__fake.now = pageStart + delivered;
            for (; taken <= due; taken += 80) {
              const done = Math.round((rate * taken) / 1000);
              window.__fake.emit("progress", { phase: "download", done, total: 100 * mb }, launcherStart + taken);
            }
            await new Promise((frame) => requestAnimationFrame(() => frame()));
            shown.push([due, document.getElementById("progress-text").textContent.split(" · ")[1]]);
          }
          return shown;
        },
        [batchMs, heldMs, MB],
      );
      const late = shown.filter(([due]) => due >= 1000);
      assert.ok(late.length > 5, where);
      assert.deepEqual(late, late.map(([due]) => [due, "3.0 MB/s"]), where);
    }
  });

  test("a report without the launcher's moment counts on the page's clock, in a window of its own", async () => {
    const page = await startInstall({
      answers: { status: ok(makeStatus()), check: ok(makeCheck()), install: { hold: true } },
    });
    const steps = [
      // [launcher's moment or none, page's clock, done MB, speed shown]
      [1000, 50000, 0, undefined],
      [2000, 50000, 3, "3.0 MB/s"],
      // The page's clock from here: a window of its own, whose first sample has no speed.
      [undefined, 2100, 4.5, undefined],
      [undefined, 3100, 7.5, "3.0 MB/s"],
      // And back on the launcher's.
      [2900, 3100, 9, undefined],
      [3400, 3100, 10, "2.0 MB/s"],
    ];
    for (const [time, now, done, speed] of steps) {
      const text = await page.evaluate(
        async ([time, now, done, mb]) => {
          window.__fake.now = now;
          window.__fake.emit("progress", { phase: "download", done: done * mb, total: 100 * mb }, time ?? undefined);
          await new Promise((frame) => requestAnimationFrame(() => frame()));
          return document.getElementById("progress-text").textContent;
        },
        [time, now, done, MB],
      );
      assert.equal(text.split(" · ")[1], speed, `${done} MB: ${text}`);
    }
  });

  test("a download event with total 0", async () => {
    const page = await startInstall({
      answers: { status: ok(makeStatus()), check: ok(makeCheck()), install: { hold: true } },
    });
    const p = await download(page, 0, 0, 0);
    assert.equal(parseFloat(p.width), 0);
    assert.equal(p.text, "0.0 MB of 0.0 MB");
  });

  test("a failed install renders the state again with its error; the next install starts a fresh speed window", async () => {
    const page = await startInstall({
      answers: {
        status: ok(makeStatus()),
        check: ok(makeCheck()),
        install: [{ hold: true }, { hold: true }],
      },
    });
    await download(page, 0, 0, 10 * MB);
    await download(page, 1000, 2 * MB, 10 * MB);
    await emit(page, "progress", { phase: "verify", done: 10 * MB, total: 10 * MB });
    await settle(page, "install", err("The download's SHA-256 digest doesn't match"));
    await waitFor(page, () => !document.getElementById("main-action").disabled);
    const s = await snapshot(page);
    assert.deepEqual(
      [s.version, s.status, s.error, s.main, s.progress],
      ["Version 0.4.0 is ready to install", "The download's SHA-256 digest doesn't match", true, "Install", null],
    );
    assert.deepEqual(await fillState(page), { width: "0%", moving: false, text: "" });
    assert.deepEqual(await cmds(page), ["status", "check", "status", "install"]);

    await page.click("#main-action");
    await waitFor(page, () => window.__fake.pending.some((p) => p.cmd === "install"));
    assert.equal((await download(page, 1500, 3 * MB, 10 * MB)).text, "3.0 MB of 10.0 MB");
  });

  test("an install whose refresh fails shows the failure of status", async () => {
    const page = await startInstall({
      answers: {
        status: [ok(makeStatus()), ok(makeStatus()), err("Couldn't read state.json")],
        check: ok(makeCheck()),
        install: { hold: true },
      },
    });
    await settle(page, "install", ok("0.4.0"));
    await waitFor(page, () => document.getElementById("status-line").classList.contains("error"));
    const s = await snapshot(page);
    assert.deepEqual([s.status, s.main, s.mainDisabled, s.progress], ["Couldn't read state.json", "Install", false, null]);
  });
});
