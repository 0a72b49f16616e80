// The page's structure before its script runs, and its look: colours, type, lines, buttons, focus.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { ROOT, UP_TO_DATE, emit, installedStatus, makeCheck, makeStatus, ok, usePageHarness, waitFor } from "./support.mjs";

const h = usePageHarness();

const style = (page, selector, property) =>
  page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s)).getPropertyValue(p).trim(), [selector, property]);

describe("before the script runs", () => {
  test("the ten buttons, in document order, with their texts and attributes", async () => {
    const page = await h.open({}, { javaScript: false });
    const buttons = await page.evaluate(() =>
      Array.from(document.querySelectorAll("button"), (b) => [b.id, b.className, b.textContent, b.title, b.hidden, b.disabled]),
    );
    assert.deepEqual(buttons, [
      ["add-steam", "link", "Add to Steam", "Put the game in your Steam library, for Game Mode on a Steam Deck", true, false],
      ["check-updates", "link", "Check for updates", "", false, false],
      ["open-folder", "link", "Saves", "Open the folder with your saves and screenshots", false, false],
      ["open-blueprints", "link", "Blueprints", "Open the folder with your saved blueprints", false, false],
      ["open-site", "link", "Website", "", false, false],
      ["toggle-fullscreen", "link", "Full screen", "Switch between full screen and a window (F11)", false, false],
      ["quit", "link", "Quit", "Close the launcher", true, false],
      ["launcher-update", "btn btn-small", "Update launcher", "", false, false],
      ["play-old", "link", "", "", true, false],
      ["main-action", "btn btn-big", "Checking…", "", false, true],
    ]);
  });

  test("the regions and their elements", async () => {
    const page = await h.open({}, { javaScript: false });
    const got = await page.evaluate(() => {
      const $ = (s) => document.querySelector(s);
      const info = (s) => {
        const e = $(s);
        return e && [e.tagName.toLowerCase(), e.className, e.textContent.trim(), e.hidden];
      };
      return {
        lang: document.documentElement.lang,
        charset: document.characterSet,
        title: document.title,
        viewport: $('meta[name="viewport"]').content,
        stylesheet: $('head link[rel="stylesheet"]').getAttribute("href"),
        lastInBody: document.body.lastElementChild.outerHTML,
        bodyClass: document.body.className,
        regions: Array.from(document.body.children, (e) => `${e.tagName.toLowerCase()}.${e.className}`),
        bg: [$(".bg").getAttribute("aria-hidden"), $(".bg").childNodes.length],
        brand: [$(".brand").textContent.trim(), $(".brand img.mark").getAttribute("src"), $(".brand img.mark").getAttribute("alt")],
        rightGroup: Array.from($(".top-right").children, (e) => e.id),
        launcherVersion: info("#launcher-version"),
        banner: info("#launcher-banner"),
        bannerItems: Array.from($("#launcher-banner").children, (e) => e.id),
        bannerText: info("#launcher-banner-text"),
        eyebrow: info(".hero > p.eyebrow"),
        logo: [$(".hero > h1").children.length, $("h1 > img.logo").getAttribute("src"), $("h1 > img.logo").alt],
        warning: [$(".hero > p.warning").innerHTML],
        info: Array.from($(".panel > .info").children, (e) => e.id),
        versionLine: info("#version-line"),
        statusLine: info("#status-line"),
        progress: info("#progress"),
        bar: [$("#progress > .bar > #progress-fill.fill") !== null, info("#progress > #progress-text")],
        actions: Array.from($(".panel > .actions").children, (e) => e.id),
        hints: Array.from($("#pad-hints.pad-hints").children, (e) => [e.tagName.toLowerCase(), e.querySelector("i").textContent, e.textContent]),
      };
    });
    assert.deepEqual(got, {
      lang: "en",
      charset: "UTF-8",
      title: "Orvane",
      viewport: "width=device-width, initial-scale=1",
      stylesheet: "style.css",
      lastInBody: '<script src="app.js"></script>',
      bodyClass: "",
      regions: ["div.bg", "header.top", "div.banner", "main.hero", "footer.panel", "script."],
      bg: ["true", 0],
      brand: ["Orvane", "icon.svg", ""],
      rightGroup: ["add-steam", "check-updates", "open-folder", "open-blueprints", "open-site", "launcher-version", "toggle-fullscreen", "quit"],
      launcherVersion: ["span", "muted mono", "", false],
      banner: ["div", "banner", "Update launcher", true],
      bannerItems: ["launcher-banner-text", "launcher-update"],
      bannerText: ["span", "", "", false],
      eyebrow: ["p", "eyebrow", "Survive. Build. Fly", false],
      logo: [1, "logo.svg", "Orvane"],
      warning: ["<b>Pre-alpha.</b> Expect bugs. Saves from an older version won't always load after an update."],
      info: ["version-line", "status-line", "progress"],
      versionLine: ["div", "line mono", "Checking for updates…", false],
      statusLine: ["div", "line muted", "", false],
      progress: ["div", "progress", "", true],
      bar: [true, ["div", "progress-text mono", "", false]],
      actions: ["play-old", "main-action", "pad-hints"],
      hints: [["span", "A", "ASelect"], ["span", "Y", "YCheck for updates"]],
    });
    assert.equal(await page.isVisible("#pad-hints"), false);
  });

  test("texts use … · → and plain apostrophes, never their ASCII stand-ins", () => {
    const html = fs.readFileSync(path.join(ROOT, "ui/index.html"), "utf8");
    const js = fs.readFileSync(path.join(ROOT, "ui/app.js"), "utf8");
    const literals = js.match(/"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`/g);
    for (const text of [html, ...literals]) {
      assert.doesNotMatch(text, /\.\.\.|->|[‘’]/, text.slice(0, 80));
    }
    assert.ok(literals.some((l) => l.includes("…")) && literals.some((l) => l.includes(" · ")) && literals.some((l) => l.includes(" → ")));
  });
});

describe("look", () => {
  test("colours and fonts are named on the root", async () => {
    const page = await h.open(UP_TO_DATE);
    const names = {
      "--bg": "#05060d",
      "--panel": "rgba(10, 14, 28, 0.86)",
      "--line": "rgba(110, 200, 230, 0.28)",
      "--line-strong": "rgba(110, 200, 230, 0.6)",
      "--text": "#e9ecf5",
      "--muted": "#9aa3bd",
      "--accent": "#ff9d2e",
      "--accent-2": "#ffd27a",
      "--cyan": "#7fe0ff",
      "--danger": "#ff6b6b",
      "--pixel": '"Silkscreen", monospace',
      "--mono": 'ui-monospace, "SFMono-Regular", "DejaVu Sans Mono", Consolas, monospace',
      "--sans": 'system-ui, -apple-system, "Segoe UI", Ubuntu, Cantarell, sans-serif',
    };
    for (const [name, value] of Object.entries(names)) assert.equal(await style(page, ":root", name), value, name);
  });

  test("the pixel font, the pictures and the background load under the page's policy", async () => {
    const page = await h.open(UP_TO_DATE);
    const got = await page.evaluate(() => ({
      font: Array.from(document.fonts, (f) => [f.family, f.display, f.status]),
      brandFont: getComputedStyle(document.querySelector(".brand")).fontFamily,
      images: Array.from(document.images, (i) => [i.getAttribute("src"), i.complete && i.naturalWidth > 0]),
      bg: performance.getEntriesByType("resource").some((e) => e.name.endsWith("/bg.jpg")),
    }));
    assert.equal(got.font.length, 1);
    const [family, display, status] = got.font[0];
    assert.match(family, /^"?Silkscreen"?$/);
    assert.deepEqual([display, status], ["block", "loaded"]);
    assert.match(got.brandFont, /^"?Silkscreen"?, monospace$/);
    assert.deepEqual(got.images, [["icon.svg", true], ["logo.svg", true]]);
    assert.equal(got.bg, true);
    assert.deepEqual(page.problems, []);
  });

  test("the page never scrolls; long lines stay on one line and end in an ellipsis", async () => {
    const long = `0.3.0-${"nightly".repeat(40)}`;
    const page = await h.open({
      answers: { status: ok(installedStatus(long)), check: { err: `Couldn't reach the server: ${"very ".repeat(60)}slow` } },
    });
    const got = await page.evaluate(() => {
      const line = (id) => {
        const e = document.getElementById(id);
        const s = getComputedStyle(e);
        return [s.whiteSpace, s.textOverflow, e.scrollWidth > e.clientWidth, e.getClientRects().length];
      };
      const panel = document.querySelector(".panel").getBoundingClientRect();
      return {
        version: line("version-line"),
        status: line("status-line"),
        panelInside: panel.right <= innerWidth && panel.bottom <= innerHeight,
        scroll: [document.scrollingElement.scrollHeight <= innerHeight, document.scrollingElement.scrollWidth <= innerWidth],
        overflow: getComputedStyle(document.body).overflow,
        mainVisible: document.getElementById("main-action").getBoundingClientRect().right <= innerWidth,
      };
    });
    assert.deepEqual(got, {
      version: ["nowrap", "ellipsis", true, 1],
      status: ["nowrap", "ellipsis", true, 1],
      panelInside: true,
      scroll: [true, true],
      overflow: "hidden",
      mainVisible: true,
    });
  });

  test("hidden blocks take no space", async () => {
    const page = await h.open(UP_TO_DATE);
    const heights = await page.evaluate(() =>
      ["launcher-banner", "progress", "play-old", "add-steam", "quit"].map((id) => document.getElementById(id).offsetHeight),
    );
    assert.deepEqual(heights, [0, 0, 0, 0, 0]);
  });

  test("colours of the states", async () => {
    const page = await h.open({ answers: { status: ok(installedStatus("0.3.0")), check: ok(makeCheck()) } });
    const checks = [
      [".top-right", "font-size", "12px"],
      ["#check-updates", "color", "rgb(154, 163, 189)"],
      ["#check-updates", "font-size", "12px"],
      ["#version-line b", "color", "rgb(255, 157, 46)"],
      ["#version-line b", "font-weight", "500"],
      ["#main-action", "background-color", "rgb(255, 157, 46)"],
      ["#main-action", "color", "rgb(18, 10, 0)"],
      ["#main-action", "text-transform", "uppercase"],
      ["#main-action", "font-size", "22px"],
      ["#main-action", "min-width", "240px"],
      [".warning b", "color", "rgb(255, 157, 46)"],
      [".bg", "animation-name", "drift"],
      [".bg", "animation-duration", "50s"],
      ["body", "user-select", "none"],
    ];
    // Colours of buttons animate when the state changes; let each one settle first.
    for (const [selector, property, value] of checks) {
      await page
        .waitForFunction(
          ([s, p, v]) => getComputedStyle(document.querySelector(s)).getPropertyValue(p) === v,
          [selector, property, value],
          { timeout: 3000 },
        )
        .catch(() => {});
      assert.equal(await style(page, selector, property), value, `${selector} ${property}`);
    }
    assert.match(await style(page, ".bg", "background-image"), /bg\.jpg/);
    assert.match(await style(page, "#progress-fill", "background-image"), /repeating-linear-gradient/);

    await page.evaluate(() => {
      document.getElementById("status-line").classList.add("error");
      document.getElementById("main-action").disabled = true;
      document.getElementById("progress-fill").classList.add("indeterminate");
    });
    assert.equal(await style(page, "#status-line", "color"), "rgb(255, 107, 107)");
    // Background changes animate; wait for the end of it.
    await page.waitForFunction(() => getComputedStyle(document.getElementById("main-action")).backgroundColor === "rgb(20, 28, 48)");
    assert.equal(await style(page, "#main-action", "color"), "rgb(154, 163, 189)");
    assert.equal(await style(page, "#progress-fill", "animation-name"), "slide");
    assert.equal(await style(page, "#progress-fill", "animation-duration"), "1.2s");
  });

  test("the main button rises under the pointer and sinks when pressed, unless disabled", async () => {
    const page = await h.open(UP_TO_DATE);
    const settled = (want) =>
      page.waitForFunction((w) => getComputedStyle(document.getElementById("main-action")).transform === w, want);
    await page.hover("#main-action");
    await settled("matrix(1, 0, 0, 1, 0, -1)");
    await page.mouse.down();
    await settled("matrix(1, 0, 0, 1, 0, 1)");
    await page.mouse.up();
    await page.evaluate(() => (window.__fake.answers.play = { hold: true }));
    await page.evaluate(() => (document.getElementById("main-action").disabled = true));
    await settled("none");
    await page.mouse.move(0, 0);
    await page.hover("#main-action", { force: true });
    await page.mouse.down();
    // A wrong press would show as its slide still running, or as its end once the slide is over.
    const pressed = await page.evaluate(() => {
      const button = document.getElementById("main-action");
      const slides = button.getAnimations().some((a) => a instanceof CSSTransition && a.transitionProperty === "transform");
      return { transform: getComputedStyle(button).transform, slides };
    });
    assert.deepEqual(pressed, { transform: "none", slides: false });
    await page.mouse.up();
  });

  test("the focus ring: always in pad mode, never for a pointer click", async () => {
    const page = await h.open(UP_TO_DATE);
    const ring = () =>
      page.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return [document.activeElement.id, s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset];
      });
    await page.click("#open-site");
    assert.deepEqual((await ring()).slice(0, 2), ["open-site", "none"]);

    await emit(page, "pad", "b"); // the script, not the keyboard, gives the focus
    assert.deepEqual(await ring(), ["main-action", "solid", "3px", "rgb(127, 224, 255)", "4px"]);
    await emit(page, "pad", "up");
    assert.equal(await style(page, "#open-site", "color"), "rgb(233, 236, 245)"); // a focused link is --text
    assert.equal(await page.isVisible("#pad-hints"), true);
    assert.equal(await style(page, "#pad-hints", "display"), "flex");
    assert.equal(await style(page, "#pad-hints i", "font-family").then((f) => /Silkscreen/.test(f)), true);
  });

  test("a deck body enlarges the small print", async () => {
    const page = await h.open({ answers: { status: ok(makeStatus({ steamDeck: true })), check: ok(makeCheck()) } });
    await waitFor(page, () => document.body.classList.contains("deck"));
    assert.equal(await style(page, ".top-right", "font-size"), "15px");
    assert.equal(await style(page, "#pad-hints", "font-size"), "15px");
  });
});
