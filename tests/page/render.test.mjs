// The states of the page after a refresh, the size texts, the banner and the Steam button.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  calls,
  cmds,
  err,
  installedStatus,
  makeCheck,
  makeStatus,
  ok,
  pendingCount,
  refreshEnded,
  settle,
  snapshot,
  UP_TO_DATE,
  upToDateCheck,
  usePageHarness,
  waitFor,
} from "./support.mjs";

const h = usePageHarness();

const NO_BUILD = "There's no build for your system in the latest release yet.";

describe("render after a refresh", () => {
  const rows = [
    {
      name: "1: the game runs",
      status: installedStatus("0.3.0", { gameRunning: true }),
      check: ok(makeCheck()),
      want: { version: "Version 0.3.0", bold: ["0.3.0"], status: "Have fun out there.", main: "Running", mainDisabled: true },
    },
    {
      name: "2: check failed, a build installed",
      status: installedStatus("0.3.0"),
      check: err("Couldn't reach the release server: timed out"),
      want: {
        version: "Version 0.3.0 installed",
        status: "Couldn't check for updates: Couldn't reach the release server: timed out",
        error: false,
        main: "Play",
        mainDisabled: false,
      },
    },
    {
      name: "3: check failed, nothing installed",
      status: makeStatus(),
      check: err("Release feed answered 503"),
      want: { version: "Not installed", status: "Release feed answered 503", error: true, main: "Retry", mainDisabled: false },
    },
    {
      name: "5: no build, a build installed",
      status: installedStatus("0.3.0"),
      check: ok(makeCheck({ gameAvailable: false, downloadSize: null })),
      want: { version: "Version 0.3.0 installed", status: NO_BUILD, error: false, main: "Play", mainDisabled: false },
    },
    {
      name: "6: no build, nothing installed",
      status: makeStatus(),
      check: ok(makeCheck({ gameAvailable: false, downloadSize: null })),
      want: { version: "Not installed", status: NO_BUILD, main: "Unavailable", mainDisabled: true, playOld: null },
    },
    {
      name: "7: ready to install",
      status: makeStatus(),
      check: ok(makeCheck({ latestVersion: "0.4.0", downloadSize: 52428800 })),
      want: {
        version: "Version 0.4.0 is ready to install",
        bold: ["0.4.0"],
        status: "Download (50.0 MB). Your saves live in their own folder, so updates never delete them.",
        error: false,
        main: "Install",
        mainDisabled: false,
        playOld: null,
      },
    },
    {
      name: "8: update available",
      status: installedStatus("0.3.0"),
      check: ok(makeCheck({ latestVersion: "0.4.0", downloadSize: 52428800 })),
      want: {
        version: "Update available: 0.3.0 → 0.4.0",
        bold: ["0.3.0", "0.4.0"],
        status: "Download (50.0 MB). Your current saves may not load in the new version.",
        main: "Update",
        mainDisabled: false,
        playOld: "Play 0.3.0 instead",
      },
    },
    {
      name: "9: up to date",
      status: installedStatus("0.4.0"),
      check: upToDateCheck,
      want: { version: "Version 0.4.0 · up to date", bold: ["0.4.0"], status: "", error: false, main: "Play", mainDisabled: false },
    },
    {
      name: "an installed build without a version reads unknown",
      status: installedStatus(null),
      check: ok(makeCheck({ latestVersion: "0.4.0" })),
      want: { version: "Update available: unknown → 0.4.0", playOld: "Play unknown instead" },
    },
    {
      name: "an installed build with an empty version reads unknown",
      status: installedStatus(""),
      check: upToDateCheck,
      want: { version: "Version unknown · up to date" },
    },
    {
      name: "versions stay text, never markup",
      status: installedStatus("<i>0.3</i>"),
      check: upToDateCheck,
      want: { version: "Version <i>0.3</i> · up to date", bold: ["<i>0.3</i>"] },
    },
  ];

  for (const row of rows) {
    test(row.name, async () => {
      const page = await h.open({ answers: { status: ok(row.status), check: row.check } });
      const got = await snapshot(page);
      for (const [key, value] of Object.entries(row.want)) assert.deepEqual(got[key], value, key);
      assert.equal(await page.textContent("#launcher-version"), "Launcher 0.1.711");
      assert.deepEqual(await cmds(page), ["status", "check", "status"]);
      assert.deepEqual(page.problems, []);
    });
  }

  test("4 and 2 while check is still out", async () => {
    for (const [status, want] of [
      [makeStatus(), { version: "Not installed", status: "Checking for updates…", main: "Checking…", mainDisabled: true }],
      [installedStatus("0.3.0"), { version: "Version 0.3.0 installed", status: "", main: "Play", mainDisabled: false }],
    ]) {
      const page = await h.open({ answers: { status: ok(status), check: { hold: true } } }, { settle: false });
      await waitFor(page, () => window.__fake.pending.length === 1);
      const got = await snapshot(page);
      for (const [key, value] of Object.entries({ ...want, error: false })) assert.deepEqual(got[key], value, key);
      assert.equal(await page.textContent("#check-updates"), "Checking…");
      assert.equal(await page.isDisabled("#check-updates"), true);
      await settle(page, "check", upToDateCheck);
      await refreshEnded(page, 2);
      assert.equal(await page.textContent("#check-updates"), "Check for updates");
    }
  });

  test("the status answered second is the one rendered", async () => {
    const page = await h.open({
      answers: { status: [ok(makeStatus()), ok(installedStatus("0.4.0"))], check: upToDateCheck },
    });
    assert.equal((await snapshot(page)).version, "Version 0.4.0 · up to date");
  });

  test("a failed status ends the refresh and re-enables the check button", async () => {
    const page = await h.open({ answers: { status: err("boom") } }, { settle: false });
    await waitFor(page, () => !document.getElementById("check-updates").disabled && window.__fake.count("status") === 1);
    assert.deepEqual(await cmds(page), ["status"]);
    const s = await snapshot(page);
    assert.equal(s.main, "Checking…");
    assert.equal(s.status, "");
    assert.equal(await page.textContent("#check-updates"), "Check for updates");
  });
});

describe("size texts", () => {
  const sizes = [
    [null, ""],
    [0, ""],
    [262143, " (0.2 MB)"],
    [262144, " (0.3 MB)"], // a quarter: halfway, goes up
    [786432, " (0.8 MB)"],
    [1310720, " (1.3 MB)"], // 1.25 MB: up, not to the even digit
    [1048576, " (1.0 MB)"],
    [5 * 1024 ** 3, " (5120.0 MB)"],
  ];
  for (const [size, text] of sizes) {
    test(`downloadSize ${size}`, async () => {
      const fresh = await h.open({ answers: { status: ok(makeStatus()), check: ok(makeCheck({ downloadSize: size })) } });
      assert.equal(
        (await snapshot(fresh)).status,
        `Download${text}. Your saves live in their own folder, so updates never delete them.`,
      );
      const update = await h.open({ answers: { status: ok(installedStatus()), check: ok(makeCheck({ downloadSize: size })) } });
      assert.equal((await snapshot(update)).status, `Download${text}. Your current saves may not load in the new version.`);
    });
  }
});

describe("buttons", () => {
  test("Retry runs the whole refresh again", async () => {
    const page = await h.open({
      answers: { status: ok(makeStatus()), check: [err("offline"), ok(makeCheck({ downloadSize: null }))] },
    });
    assert.equal((await snapshot(page)).main, "Retry");
    await page.click("#main-action");
    await refreshEnded(page, 4);
    const s = await snapshot(page);
    assert.equal(s.main, "Install");
    assert.equal(s.error, false);
    assert.deepEqual(await cmds(page), ["status", "check", "status", "status", "check", "status"]);
  });

  test("check for updates refreshes", async () => {
    const page = await h.open(UP_TO_DATE);
    await page.click("#check-updates");
    await refreshEnded(page, 4);
    assert.equal((await cmds(page)).filter((c) => c === "check").length, 2);
  });

  test("Play starts the game, shows it running and minimises the window", async () => {
    const page = await h.open(UP_TO_DATE);
    await page.click("#main-action");
    await waitFor(page, () => document.getElementById("main-action").textContent === "Running");
    const s = await snapshot(page);
    assert.deepEqual([s.version, s.status, s.mainDisabled], ["Version 0.4.0", "Have fun out there.", true]);
    await waitFor(page, () => window.__fake.windowCalls.includes("minimize"));
  });

  test("a failed play shows its error and keeps the state", async () => {
    const page = await h.open({
      answers: { status: ok(installedStatus("0.4.0")), check: upToDateCheck, play: err("The game is already running") },
    });
    await page.click("#main-action");
    await waitFor(page, () => document.getElementById("status-line").textContent !== "");
    const s = await snapshot(page);
    assert.deepEqual([s.status, s.error, s.main, s.mainDisabled], ["The game is already running", true, "Play", false]);
    assert.equal((await page.evaluate(() => window.__fake.windowCalls)).includes("minimize"), false);
  });

  test("Play … instead starts the installed build", async () => {
    const page = await h.open({ answers: { status: ok(installedStatus("0.3.0")), check: ok(makeCheck()) } });
    await page.click("#play-old");
    await waitFor(page, () => document.getElementById("main-action").textContent === "Running");
    assert.equal((await snapshot(page)).playOld, null);
    assert.deepEqual((await cmds(page)).slice(3), ["play"]);
  });

  test("the folder and site buttons send their arguments and show no error", async () => {
    const page = await h.open({
      answers: {
        status: ok(installedStatus("0.4.0")),
        check: upToDateCheck,
        open_path: err("No such file or directory (os error 2)"),
        open_site: err("no browser"),
      },
    });
    await page.click("#open-folder");
    await page.click("#open-blueprints");
    await page.click("#open-site");
    await waitFor(page, () => window.__fake.calls.length === 6);
    assert.deepEqual((await calls(page)).slice(3), [
      { cmd: "open_path", args: { which: "user" } },
      { cmd: "open_path", args: { which: "blueprints" } },
      { cmd: "open_site", args: { page: "" } },
    ]);
    const s = await snapshot(page);
    assert.deepEqual([s.status, s.error], ["", false]);
  });
});

describe("launcher banner", () => {
  for (const launcherUpdate of [null, ""]) {
    test(`hidden when launcherUpdate is ${JSON.stringify(launcherUpdate)}`, async () => {
      const page = await h.open({ answers: { status: ok(installedStatus()), check: ok(makeCheck({ launcherUpdate })) } });
      assert.equal((await snapshot(page)).banner, null);
      assert.equal(await page.evaluate(() => document.getElementById("launcher-banner").offsetHeight), 0);
    });
  }

  test("hidden when check failed", async () => {
    const page = await h.open({ answers: { status: ok(installedStatus()), check: err("offline") } });
    assert.equal((await snapshot(page)).banner, null);
  });

  test("shown with the new version; a failed update shows its error and re-enables the button", async () => {
    const page = await h.open({
      answers: {
        status: ok(installedStatus("0.4.0")),
        check: ok(makeCheck({ updateAvailable: false, launcherUpdate: "0.2.0" })),
        update_launcher: { hold: true },
      },
    });
    assert.equal((await snapshot(page)).banner, "Launcher 0.2.0 is available.");
    assert.equal(await page.textContent("#launcher-update"), "Update launcher");
    await page.click("#launcher-update");
    await waitFor(page, () => window.__fake.pending.length === 1);
    let s = await snapshot(page);
    assert.deepEqual([s.status, s.error, s.mainDisabled], ["Downloading the new launcher…", false, true]);
    assert.equal(await page.isDisabled("#launcher-update"), true);
    assert.notEqual(s.progress, null);

    await settle(page, "update_launcher", err("Download failed: connection reset"));
    await waitFor(page, () => !document.getElementById("launcher-update").disabled);
    s = await snapshot(page);
    assert.deepEqual([s.status, s.error, s.main, s.mainDisabled, s.progress], ["Download failed: connection reset", true, "Play", false, null]);
  });
});

describe("Steam button", () => {
  const steamStatus = (steam) => installedStatus("0.4.0", { steam });

  for (const [steam, shown] of [
    [{ available: true, added: false }, "Add to Steam"],
    [{ available: true, added: true }, null],
    [{ available: false, added: false }, null],
  ]) {
    test(`available ${steam.available}, added ${steam.added}`, async () => {
      const page = await h.open({ answers: { status: ok(steamStatus(steam)), check: upToDateCheck } });
      assert.equal((await snapshot(page)).steam, shown);
    });
  }

  test("the confirmation round: steam-running asks, the second press restarts Steam", async () => {
    const page = await h.open({
      answers: {
        status: ok(steamStatus({ available: true, added: false })),
        check: upToDateCheck,
        add_to_steam: { hold: true },
      },
    });
    await page.click("#add-steam");
    await waitFor(page, () => window.__fake.pending.length === 1);
    assert.equal(await page.textContent("#add-steam"), "Adding…");
    assert.equal(await page.isDisabled("#add-steam"), true);
    await settle(page, "add_to_steam", err("steam-running"));
    await waitFor(page, () => !document.getElementById("add-steam").disabled);
    let s = await snapshot(page);
    assert.deepEqual(
      [s.steam, s.status, s.error],
      ["Restart Steam and add", "Steam has to close for a moment to add the game. Press again to restart Steam.", false],
    );

    await page.click("#add-steam");
    await waitFor(page, () => window.__fake.pending.length === 1);
    assert.equal(await page.textContent("#add-steam"), "Restarting Steam…");
    await settle(page, "add_to_steam", ok(null));
    await waitFor(page, () => document.getElementById("add-steam").hidden);
    s = await snapshot(page);
    assert.deepEqual([s.status, s.error], ["Added to Steam. Orvane is in your library now.", false]);
    assert.deepEqual(
      (await calls(page)).filter((c) => c.cmd === "add_to_steam").map((c) => c.args),
      [{ restart: false }, { restart: true }],
    );
  });

  test("another error, even one mentioning steam-running, is an error and resets the confirmation", async () => {
    const page = await h.open({
      answers: {
        status: ok(steamStatus({ available: true, added: false })),
        check: upToDateCheck,
        add_to_steam: [err("steam-running"), err("Steam did not close: steam-running still")],
      },
    });
    await page.click("#add-steam");
    await waitFor(page, () => document.getElementById("add-steam").textContent === "Restart Steam and add");
    await page.click("#add-steam");
    await waitFor(page, () => document.getElementById("add-steam").textContent === "Add to Steam");
    const s = await snapshot(page);
    assert.deepEqual([s.status, s.error], ["Steam did not close: steam-running still", true]);
    assert.equal(await pendingCount(page, "add_to_steam"), 0);
  });
});
