// Shared pieces of the page tests: a static server for the real ui/ files, Debian's chromium
// driven by playwright-core, and a fake launcher bridge injected before the page's script.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, afterEach, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, "../..");
const UI = path.join(ROOT, "ui");
const FONT_PACKAGE = path.join(ROOT, "node_modules/@fontsource/silkscreen");

// The policy the launcher sends with its HTML; the page must work under it.
export const CSP =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".svg": "image/svg+xml",
  ".jpg": "image/jpeg",
  ".woff2": "font/woff2",
  ".txt": "text/plain; charset=utf-8",
};

function fileFor(urlPath) {
  if (urlPath === "/fonts/silkscreen.woff2") {
    return path.join(FONT_PACKAGE, "files/silkscreen-latin-400-normal.woff2");
  }
  if (urlPath === "/fonts/OFL.txt") return path.join(FONT_PACKAGE, "LICENSE");
  const file = path.normalize(path.join(UI, urlPath));
  return file.startsWith(UI + path.sep) ? file : null;
}

// Serves ui/ (and the font from node_modules) on 127.0.0.1; resolves with { url, close }.
export function startServer() {
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, "http://x").pathname);
    // The browser asks for this on its own; the page never refers to it.
    if (urlPath === "/favicon.ico") {
      res.writeHead(204).end();
      return;
    }
    const file = fileFor(urlPath === "/" ? "/index.html" : urlPath);
    if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    const headers = { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" };
    if (file.endsWith(".html")) headers["Content-Security-Policy"] = CSP;
    res.writeHead(200, headers).end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

export function launchBrowser() {
  // playwright gives every launch a fresh temporary --user-data-dir of its own.
  return chromium.launch({
    executablePath: process.env.ORVANE_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// Runs in the page before app.js, configured by the JSON in the page address's "fake"
// parameter (so that one browser page serves many tests). Answers come from config.answers: a command name maps to
// one answer or to a list used in turn (the last one repeats). An answer is { ok: value },
// { err: text } or { hold: true }, which stays pending until the test settles it.
function installFakeBridge() {
  const config = JSON.parse(new URLSearchParams(location.search).get("fake") ?? "{}");
  const fake = {
    answers: config.answers ?? {},
    calls: [],
    pending: [],
    listeners: {},
    windowCalls: [],
    fullscreen: Boolean(config.fullscreen),
    resizeHandlers: [],
    now: 0,
    focused: config.focused ?? true,
  };

  const answerFor = (cmd) => {
    const list = fake.answers[cmd];
    if (list === undefined) return { ok: null };
    if (!Array.isArray(list)) return list;
    return list.length > 1 ? list.shift() : list[0];
  };

  fake.settle = (cmd, answer) => {
    const i = fake.pending.findIndex((p) => p.cmd === cmd);
    if (i < 0) throw new Error(`no pending ${cmd}`);
    const [p] = fake.pending.splice(i, 1);
    if ("err" in answer) p.reject(answer.err);
    else p.resolve(structuredClone(answer.ok));
  };

  // `time`, when given, is the moment the launcher took the event, on the launcher's clock.
  fake.emit = (event, payload, time) => {
    const message = time === undefined ? { event, payload } : { event, payload, time };
    for (const handler of fake.listeners[event] ?? []) handler(message);
  };

  fake.count = (cmd) => fake.calls.filter((c) => c.cmd === cmd).length;

  const windowOp = (name, fn) => (...args) => {
    fake.windowCalls.push(args.length ? `${name}(${args.join(",")})` : name);
    return Promise.resolve(fn ? fn(...args) : undefined);
  };

  const appWindow = {
    minimize: windowOp("minimize"),
    unminimize: windowOp("unminimize"),
    setFocus: windowOp("setFocus"),
    close: windowOp("close"),
    isFullscreen: () => Promise.resolve(fake.fullscreen),
    setFullscreen: windowOp("setFullscreen", (on) => {
      fake.fullscreen = Boolean(on);
      // A real window reports its new size a moment later.
      setTimeout(() => fake.resizeHandlers.forEach((h) => h({ payload: {} })), 0);
    }),
    onResized: (handler) => {
      fake.resizeHandlers.push(handler);
      return Promise.resolve(() => {});
    },
  };

  window.__launcher = {
    invoke(cmd, args) {
      fake.calls.push({ cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
      const answer = answerFor(cmd);
      if (answer.hold) {
        return new Promise((resolve, reject) => fake.pending.push({ cmd, resolve, reject }));
      }
      if ("err" in answer) return Promise.reject(answer.err);
      return Promise.resolve(structuredClone(answer.ok));
    },
    listen(event, handler) {
      (fake.listeners[event] ??= []).push(handler);
      return Promise.resolve(() => {});
    },
    currentWindow: () => appWindow,
  };

  if (config.fakeClock) performance.now = () => fake.now;
  if (config.fakeFocus) Document.prototype.hasFocus = () => fake.focused;
  window.__fake = fake;
}

export function makeStatus(overrides = {}) {
  return {
    launcherVersion: "0.1.711",
    platform: "windows-x86_64",
    installedVersion: null,
    gameInstalled: false,
    gameRunning: false,
    dataDir: "/home/player/.local/share/Orvane",
    siteUrl: "https://orvane.example",
    installKind: "windows",
    steamDeck: false,
    autoplay: false,
    steam: { available: false, added: false },
    ...overrides,
  };
}

export function makeCheck(overrides = {}) {
  return {
    latestVersion: "0.4.0",
    publishedAt: null,
    downloadSize: 52428800,
    gameAvailable: true,
    updateAvailable: true,
    launcherUpdate: null,
    ...overrides,
  };
}

export const installedStatus = (version = "0.3.0", overrides = {}) =>
  makeStatus({ gameInstalled: true, installedVersion: version, ...overrides });

// One browser, one server and one page per test file; each open() loads the page afresh.
export class PageHarness {
  async start() {
    this.server = await startServer();
    this.browser = await launchBrowser();
    this.context = await this.browser.newContext({ viewport: DEFAULT_VIEWPORT });
    await this.context.addInitScript(installFakeBridge);
    this.page = await this.context.newPage();
    watchProblems(this.page);
    this.extra = [];
  }

  async stop() {
    await this.browser?.close();
    await this.server?.close();
  }

  // Opens the page with a fake bridge; by default waits until the first refresh has ended.
  // Without JavaScript the page shows what it shows before its script runs.
  async open(config = {}, { viewport = DEFAULT_VIEWPORT, settle = true, javaScript = true } = {}) {
    let page = this.page;
    if (!javaScript) {
      const context = await this.browser.newContext({ viewport, javaScriptEnabled: false });
      this.extra.push(context);
      page = await context.newPage();
      watchProblems(page);
    } else {
      const size = page.viewportSize();
      if (size.width !== viewport.width || size.height !== viewport.height) await page.setViewportSize(viewport);
    }
    page.problems.length = 0;
    await page.goto(`${this.server.url}/index.html?fake=${encodeURIComponent(JSON.stringify(config))}`);
    await page.evaluate(() => document.fonts.ready);
    if (settle && javaScript) await refreshEnded(page, 2);
    return page;
  }

  async closeAll() {
    await Promise.all(this.extra.map((c) => c.close()));
    this.extra = [];
  }
}

// The harness of one test file, started before its first test and stopped after its last; the
// extra browser contexts of a test close after it.
export function usePageHarness() {
  const h = new PageHarness();
  before(() => h.start());
  afterEach(() => h.closeAll());
  after(() => h.stop());
  return h;
}

// The bridge's answers: a value, or a command's error text.
export const ok = (value) => ({ ok: value });
export const err = (text) => ({ err: text });

// The check's answer with nothing new, and a page with 0.4.0 installed and up to date.
export const upToDateCheck = ok(makeCheck({ updateAvailable: false }));
export const UP_TO_DATE = { answers: { status: ok(installedStatus("0.4.0")), check: upToDateCheck } };

export const DEFAULT_VIEWPORT = { width: 1000, height: 620 };

function watchProblems(page) {
  page.problems = [];
  page.on("pageerror", (e) => page.problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") page.problems.push(`console: ${m.text()}`);
  });
}

// Waits until `status` has been asked `count` times in all and no refresh runs.
export function refreshEnded(page, count) {
  return page.waitForFunction(
    (n) => window.__fake.count("status") >= n && !document.getElementById("check-updates").disabled,
    count,
  );
}

export function waitFor(page, fn, arg) {
  return page.waitForFunction(fn, arg);
}

// Waits for the page's next `count` frames. The page sets no timers, its bridge answers are
// promises and it paints in frames: by then whatever its last step started has run, on any
// machine, and anything that moves with time has moved.
export const frames = (page, count = 2) =>
  page.evaluate(
    (n) =>
      new Promise((done) => {
        const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : done());
        next(n);
      }),
    count,
  );

// The texts and states that the tests compare.
export function snapshot(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      version: $("version-line").textContent,
      bold: Array.from($("version-line").querySelectorAll("b"), (b) => b.textContent),
      status: $("status-line").textContent,
      error: $("status-line").classList.contains("error"),
      main: $("main-action").textContent,
      mainDisabled: $("main-action").disabled,
      playOld: $("play-old").hidden ? null : $("play-old").textContent,
      banner: $("launcher-banner").hidden ? null : $("launcher-banner-text").textContent,
      steam: $("add-steam").hidden ? null : $("add-steam").textContent,
      progress: $("progress").hidden
        ? null
        : {
            width: $("progress-fill").style.width,
            moving: $("progress-fill").classList.contains("indeterminate"),
            text: $("progress-text").textContent,
          },
    };
  });
}

export const calls = (page) => page.evaluate(() => window.__fake.calls);
export const cmds = (page) => page.evaluate(() => window.__fake.calls.map((c) => c.cmd));
// Emits an event and waits for the next frame, in which the page paints what it showed.
export const emit = (page, event, payload) =>
  page.evaluate(async ([e, p]) => {
    window.__fake.emit(e, p);
    await new Promise((painted) => requestAnimationFrame(() => painted()));
  }, [event, payload]);
export const settle = (page, cmd, answer) =>
  page.evaluate(([c, a]) => window.__fake.settle(c, a), [cmd, answer]);
export const pendingCount = (page, cmd) =>
  page.evaluate((c) => window.__fake.pending.filter((p) => p.cmd === c).length, cmd);
export const focusedId = (page) => page.evaluate(() => document.activeElement?.id || null);
